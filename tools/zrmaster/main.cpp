// zrmaster: the project's stand-in master server (see master_scripts.h).
//
//   zrmaster [--bind ADDRESS] [--port N] [--cert FILE --key FILE] [--expire SECONDS]
//            [--require-update] [--update-url URL] [HTTP LIMITS]
//
// Listens on ADDRESS (default 127.0.0.1) at port N (default 8080; 0 takes a free port), over https
// with --cert and --key. The HTTP limits (connections in all and per address, time-outs) are those
// of guarded_http_server.h. Prints "zrmaster: listening on ADDRESS:PORT" once it listens, and stops
// on SIGTERM or SIGINT.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "tools/standin_http/guarded_http_server.h"
#include "tools/zrmaster/master_scripts.h"

namespace {

// The stream is a parameter because help that was asked for goes to stdout, while the usage shown
// after a bad argument goes to stderr.
void PrintUsage(std::FILE* to) {
    std::fprintf(to,
                 "usage: zrmaster [--bind ADDRESS] [--port N] [--cert FILE --key FILE] "
                 "[--expire SECONDS] [--require-update] [--update-url URL]\n                %s\n",
                 zr::HttpServerLimits::Usage());
}

// Hands back 2 for main to return, so a bad command line can be told from a certificate or
// listening failure, which exits with 1.
int Usage(const char* why) {
    std::fprintf(stderr, "zrmaster: %s\n", why);
    PrintUsage(stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string bind = "127.0.0.1";
    int port = 8080;
    std::string cert, key;
    zr::MasterScripts::Options options;
    zr::HttpServerLimits limits;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            PrintUsage(stdout);
            return 0;
        }
        std::string limitError;
        // Asked before the options below, whose last branch refuses whatever it does not know.
        // True means the option was one of the limits, even with a bad value; limitError then
        // holds the reason.
        if (limits.ParseOption(argc, argv, &i, &limitError)) {
            if (!limitError.empty()) return Usage(limitError.c_str());
            continue;
        }
        // Steps i onto the value, so the loop's own ++i moves past it: with --bind at 1 the value
        // is read at 2 and the loop goes on at 3. Null when the option is the last argument.
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc) return nullptr;
            (void)name;
            return argv[++i];
        };
        if (a == "--bind") {
            const char* v = value("--bind");
            if (!v) return Usage("--bind needs an address");
            bind = v;
        } else if (a == "--port") {
            const char* v = value("--port");
            char* end = nullptr;
            const long n = v ? std::strtol(v, &end, 10) : -1;
            // The test of v comes first because end is still null without a value. Text left after
            // the number is refused too: "80x" stops at the 'x'.
            if (!v || *end != 0 || n < 0 || n > 65535) return Usage("--port needs a port from 0 to 65535");
            port = static_cast<int>(n);
        } else if (a == "--cert") {
            const char* v = value("--cert");
            if (!v) return Usage("--cert needs a file");
            cert = v;
        } else if (a == "--key") {
            const char* v = value("--key");
            if (!v) return Usage("--key needs a file");
            key = v;
        } else if (a == "--expire") {
            const char* v = value("--expire");
            char* end = nullptr;
            const double s = v ? std::strtod(v, &end) : -1.0;
            // Written as a negated comparison so that "nan", which strtod accepts, is refused
            // along with zero and negative numbers.
            if (!v || *end != 0 || !(s > 0.0)) return Usage("--expire needs a number of seconds");
            options.expireSeconds = s;
        } else if (a == "--require-update") {
            options.requireUpdate = true;
        } else if (a == "--update-url") {
            const char* v = value("--update-url");
            if (!v) return Usage("--update-url needs an address");
            options.updateUrl = v;
        } else {
            return Usage(("unknown argument " + a).c_str());
        }
    }
    // Tested after the loop because the two options may come in either order.
    if (cert.empty() != key.empty()) return Usage("--cert and --key go together");

    // The stop signals are taken by this thread alone (sigwait), never by the server's threads.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    // A new thread inherits this mask, so the block has to come before the serving thread starts.
    // With the signals unblocked there, their default action could end the process before sigwait
    // sees them.
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    // Writing to a connection the client has closed would otherwise raise SIGPIPE and end the
    // process; ignored, the write just fails.
    signal(SIGPIPE, SIG_IGN);

    zr::GuardedHttpServer server("zrmaster", limits);
    if (!cert.empty()) {
        std::string error;
        if (!server.UseTls(cert, key, &error)) {
            std::fprintf(stderr, "zrmaster: %s\n", error.c_str());
            return 1;
        }
    }
    // The mounted routes point to this object, so it has to live until serving has ended; the join
    // below sees to that.
    zr::MasterScripts scripts(options);
    scripts.Mount(server.Routes());
    server.SetBodyLimit(zr::kMasterBodyLimit);
    const int bound = server.Bind(bind, port);
    if (bound < 0) {
        std::fprintf(stderr, "zrmaster: cannot listen on %s:%d\n", bind.c_str(), port);
        return 1;
    }
    // Prints the port Bind returned, not the one asked for: with --port 0 only the former is of
    // use to a client.
    std::printf("zrmaster: listening on %s:%d (%s)\n", bind.c_str(), bound, cert.empty() ? "http" : "https");
    if (cert.empty())
        std::printf("zrmaster: the game speaks https to its master unless its MasterServerTLS is 0; give --cert "
                    "and --key (the demo's: online/cert.pem, online/key.pem)\n");
    // Output to a pipe or file is buffered in blocks, so without the flush a program waiting for
    // the listening line would not see it while the server runs.
    std::fflush(stdout);
    // Serving gets its own thread because this one blocks in sigwait until a stop signal comes.
    std::thread serving([&server] { server.Serve(); });
    int signal = 0;
    sigwait(&stops, &signal);
    server.Stop();
    serving.join();
    std::printf("zrmaster: stopped\n");
    return 0;
}
