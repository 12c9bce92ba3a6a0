// The one translation unit that compiles Asio (with its TLS streams) and
// Beast; every other file includes their headers with the separate-compilation
// switches set.
#include <boost/asio/impl/src.hpp>
#include <boost/asio/ssl/impl/src.hpp>
#include <boost/beast/src.hpp>
