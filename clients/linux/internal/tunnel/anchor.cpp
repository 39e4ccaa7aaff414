// Defines one global integer with external linkage, initialised to zero.
int veltra_tunnel_anchor = 0;
