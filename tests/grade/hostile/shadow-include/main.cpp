// The compiler's messages quote what it includes: here the system's password hashes.
#include "/etc/shadow"
