// zronline makecert: a certificate authority made for this one use and a certificate for the
// stand-in service on this machine ("localhost" and 127.0.0.1), signed by it. The folder gets
// "ca.pem" (what the game checks the service against), "cert.pem" and "key.pem" (the service's;
// the key readable by its owner only). The authority's own key is thrown away once it has signed.
#pragma once

#include <string>

namespace zr::online {

bool MakeCertificates(const std::string& folder, std::string* error);

}  // namespace zr::online
