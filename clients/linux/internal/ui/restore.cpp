/*
 * Keeps undo functions in a list guarded by one mutex. RegisterRestore appends an entry, and the
 * remover it returns erases that entry. Restore marks and collects the entries under the lock,
 * then calls them after releasing it, so a concurrent second call finds the list already empty.
 */
#include "ui/restore.h"

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "core/console.h"
#include "ui/caps.h"

namespace veltra::ui {

namespace {

struct Entry {
  std::function<void()> fn;
  bool done = false;
};

std::mutex g_mu;
std::vector<std::shared_ptr<Entry>> g_entries;

}  // namespace

std::function<void()> RegisterRestore(std::function<void()> undo) {
  auto e = std::make_shared<Entry>();
  e->fn = std::move(undo);
  {
    std::lock_guard lock(g_mu);
    g_entries.push_back(e);
  }
  auto once = std::make_shared<std::once_flag>();
  std::weak_ptr<Entry> weak = e;
  return [weak, once] {
    std::call_once(*once, [&weak] {
      auto entry = weak.lock();
      if (!entry) return;
      std::lock_guard lock(g_mu);
      std::erase(g_entries, entry);
    });
  };
}

void Restore() {
  std::vector<std::shared_ptr<Entry>> run;
  {
    std::lock_guard lock(g_mu);
    for (auto it = g_entries.rbegin(); it != g_entries.rend(); ++it) {
      if ((*it)->done) continue;
      (*it)->done = true;
      // Shared ownership keeps the entry alive after the list is cleared below.
      run.push_back(*it);
    }
    g_entries.clear();
  }
  for (auto& e : run) {
    if (e->fn) e->fn();
  }
  if (Current().interactive) core::TerminalStdout()->Write("\033[?25h");
}

}  // namespace veltra::ui
