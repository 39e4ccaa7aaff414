/*
 * Passes outside text through the platform sanitiser. Strings come back as new values, while the
 * cleanRecord overloads rewrite a record's fields in place. Each overload names its fields one by
 * one, so a text field added to a record stays raw until it is listed here.
 */
#include "ui/tui/kit/clean.h"

#include "platform/cells/sanitize.h"
#include "platform/cells/width.h"

namespace veltra::tui {

namespace cells = platform::cells;

namespace {

void cleanIn(std::string& s) { s = cells::Sanitize(s); }

}  // namespace

std::string clean(std::string_view outside) { return cells::Sanitize(outside); }

core::Error clean(const core::Error& err) {
  // Line breaks stay: some errors carry advice on a second line, which the
  // views lay out themselves.
  std::string text = cells::Sanitize(err.Message(), cells::Lines::kKeep);
  // Text that needed no change returns the error as it is, without another layer of wrapping.
  if (text == err.Message()) return err;
  return core::Error::WrapAs(std::move(text), err);
}

// Escapes go first, while they are whole: with the control byte already removed, a remainder such
// as "[31m" could stay as text.
std::string cleanLogLine(std::string_view line) { return cells::Sanitize(cells::StripEscapes(line)); }

void cleanRecord(models::ServerInfo& s) {
  for (std::string* f : {&s.ID, &s.Location, &s.City, &s.PublicIP}) cleanIn(*f);
}

void cleanRecord(models::WhoAmI& w) {
  cleanIn(w.IP);
  cleanIn(w.Country);
}

void cleanRecord(models::AccountInfo& a) {
  for (std::string* f : {&a.ID, &a.Email, &a.Role, &a.VeltraPlan}) cleanIn(*f);
  // The subscription may be absent, and its fields can be reached only when it is there.
  if (a.Subscription) {
    for (std::string* f : {&a.Subscription->Plan, &a.Subscription->Status, &a.Subscription->CurrentPeriodEnd}) {
      cleanIn(*f);
    }
  }
}

void cleanRecord(models::BillingStatus& b) {
  for (std::string* f : {&b.Status, &b.Plan, &b.PaymentMethod, &b.CurrentPeriodEnd}) cleanIn(*f);
}

void cleanRecord(models::DeviceInfo& d) {
  for (std::string* f : {&d.ID, &d.Name, &d.Platform, &d.LastSeen}) cleanIn(*f);
}

void cleanRecord(models::PasskeyInfo& p) {
  for (std::string* f : {&p.ID, &p.Name, &p.CreatedAt}) cleanIn(*f);
}

void cleanRecord(tunnel::PublicStatus& s) {
  for (std::string* f : {&s.interface, &s.server_id, &s.city}) cleanIn(*f);
}

void cleanRecord(crypto::WarrantCanary& c) {
  c.Statement = cells::Sanitize(c.Statement, cells::Lines::kKeep);
  cleanIn(c.Date);
  cleanIn(c.NextUpdate);
}

void cleanRecord(crypto::CanaryResult& r) { cleanIn(r.Reason); }

}  // namespace veltra::tui
