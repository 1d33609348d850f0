// The HTTP client library's process-wide set-up (its global init, which loads the TLS library too).
// That init is not thread-safe, and whatever thread runs it keeps the TLS library's state for
// itself: a worker that did it and outlived the library at exit would leave that state behind and
// run TLS code on a library already torn down. So it runs once, on the main thread: a client asks
// for it where it is made (the main thread in the program), and it waits for the end of the
// program's start-up (the first picture needs none of it; RunAfterStartup). Workers wait until it
// has run before their first request.
//
// Threads: RequestHttpClientLibrary on the main thread; the waits from any thread.
#pragma once

#include <atomic>
#include <string>

namespace zr {

// Sets the library up now, or once the program's start-up has ended; once per process.
void RequestHttpClientLibrary();
// Whether the library is set up.
bool HttpClientLibraryReady();
// Waits until the library is set up, at most maxSeconds, or until *stop (when given) is set; true
// when it is set up.
bool WaitForHttpClientLibrary(double maxSeconds, const std::atomic<bool>* stop = nullptr);

// Why a request failed, for the player and the log, from the HTTP client's result code: a server
// whose certificate the certificate file (empty: the system's store) does not vouch for is named
// as such, as is a server that answers without TLS; other failures in the library's words.
std::string HttpFailureText(int code, const std::string& caFile);
// How HttpFailureText's text for a certificate that does not match begins.
inline constexpr const char* kCertificateMismatchText = "the server's certificate does not match ";

}  // namespace zr
