// zronline: the project's stand-in online service (see online_service.h).
//
//   zronline DATAFOLDER [--bind ADDRESS] [--port N] [--push-port N] [--cert FILE --key FILE]
//            [HTTP LIMITS]
//   zronline adduser NAME [DATAFOLDER]     (the password is the first line of standard input; a
//                                          service running on the folder takes the account at once)
//   zronline makecert FOLDER               (a certificate authority and a certificate for localhost)
//   zronline --help                        (this usage)
//
// The service answers https requests at the data folder's prefix (Service.cfg) and the racing
// lobby's master-server scripts at the same address, and takes push connections over TLS. Ports
// come from Service.cfg unless given (0: a free one); the certificate is DATAFOLDER/cert.pem and
// key.pem unless given. It prints "zronline: https on ADDRESS:PORT, push on ADDRESS:PORT" once it
// listens and stops on SIGTERM or SIGINT. The files of an update (the update list's URLs) are
// served from DATAFOLDER/Updates at "/Updates/<name>". The HTTP limits (connections in all and per
// address, time-outs) are those of guarded_http_server.h; the push port holds as many connections
// from one address as the HTTP front (push_listener.h).
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "tools/online_service/certificates.h"
#include "tools/online_service/online_service.h"
#include "tools/online_service/push_listener.h"
#include "tools/standin_http/guarded_http_server.h"
#include "tools/zrmaster/master_scripts.h"

namespace {

void PrintUsage(std::FILE* to) {
    std::fprintf(to,
                 "usage: zronline DATAFOLDER [--bind ADDRESS] [--port N] [--push-port N] "
                 "[--cert FILE --key FILE]\n                %s\n       zronline adduser NAME [DATAFOLDER]\n"
                 "       zronline makecert FOLDER\n",
                 zr::HttpServerLimits::Usage());
}

int Usage(const std::string& why) {
    std::fprintf(stderr, "zronline: %s\n", why.c_str());
    PrintUsage(stderr);
    return 2;
}

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool ParsePort(const char* text, int32_t* port) {
    char* end = nullptr;
    const long n = text ? std::strtol(text, &end, 10) : -1;
    if (!text || *end != 0 || n < 0 || n > 65535) return false;
    *port = static_cast<int32_t>(n);
    return true;
}

int AddUser(const std::string& name, const std::string& folder) {
    using namespace zr::online;
    if (!IsAccountName(name)) return Usage("an account name is 1 to 63 letters, digits, '_', '-' or '.'");
    std::string password;
    std::getline(std::cin, password);
    if (!password.empty() && password.back() == '\r') password.pop_back();
    if (password.empty() || password.size() > 63)
        return Usage("the password (standard input) is 1 to 63 characters");
    std::string error;
    bool added = false;
    if (!AddAccount(folder, name, password, &added, &error)) {
        std::fprintf(stderr, "zronline: %s\n", error.c_str());
        return 1;
    }
    // A service running on the folder takes it at its next login.
    std::printf("zronline: account %s %s\n", name.c_str(), added ? "added" : "saved with its new password");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace zr::online;
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h") {
            PrintUsage(stdout);
            return 0;
        }
    if (argc < 2) return Usage("a data folder is needed");
    const std::string first = argv[1];
    if (!first.empty() && first[0] == '-') return Usage("the data folder comes first, then the options");
    if (first == "makecert") {
        if (argc != 3) return Usage("makecert needs a folder");
        std::string error;
        if (!MakeCertificates(argv[2], &error)) {
            std::fprintf(stderr, "zronline: %s\n", error.c_str());
            return 1;
        }
        return 0;
    }
    if (first == "adduser") {
        if (argc != 3 && argc != 4) return Usage("adduser needs a name (and a data folder)");
        return AddUser(argv[2], argc == 4 ? argv[3] : ".");
    }

    const std::string folder = first;
    std::unique_ptr<OnlineService> service;
    std::string error;
    ServiceSettings settings;
    if (!ReadServiceSettings(folder, &settings, &error) || !OnlineService::Load(folder, &service, &error)) {
        std::fprintf(stderr, "zronline: %s\n", error.c_str());
        return 1;
    }
    std::string bind = "127.0.0.1";
    std::string cert = folder + "/cert.pem", key = folder + "/key.pem";
    int32_t port = settings.httpPort, pushPort = settings.pushPort;
    zr::HttpServerLimits limits;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        std::string limitError;
        if (limits.ParseOption(argc, argv, &i, &limitError)) {
            if (!limitError.empty()) return Usage(limitError);
            continue;
        }
        if (a == "--bind" && value) bind = argv[++i];
        else if (a == "--port" && ParsePort(value, &port)) ++i;
        else if (a == "--push-port" && ParsePort(value, &pushPort)) ++i;
        else if (a == "--cert" && value) cert = argv[++i];
        else if (a == "--key" && value) key = argv[++i];
        else return Usage("unknown or incomplete argument " + a);
    }

    // The stop signals are taken by this thread alone (sigwait), never by the server's threads.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    signal(SIGPIPE, SIG_IGN);

    zr::GuardedHttpServer guarded("zronline", limits);
    if (!guarded.UseTls(cert, key, &error)) {
        std::fprintf(stderr, "zronline: %s\n", error.c_str());
        return 1;
    }
    httplib::Server& server = guarded.Routes();
    guarded.SetBodyLimit(kServiceBodyLimit);
    zr::MasterScripts::Options masterOptions;
    zr::MasterScripts master(masterOptions);
    auto mount = [&](const std::string& script, bool own, bool atRoot = false) {
        server.Post((atRoot ? std::string() : settings.prefix) + script, [&, script, own](const httplib::Request& req, httplib::Response& res) {
            const double now = Now();
            if (own) {
                OnlineService::Request r{script, req.body, req.remote_addr};
                OnlineService::Reply reply;
                service->Handle(r, now, &reply);
                res.status = reply.status;
                res.set_content(reply.body, "text/xml");
            } else {
                zr::MasterScripts::Request r{script, req.body, req.remote_addr, req.remote_port};
                zr::MasterScripts::Reply reply;
                master.Handle(r, now, &reply);
                res.status = reply.status;
                res.set_content(reply.body, "text/xml");
            }
        });
    };
    for (const std::string& script : OnlineService::Scripts()) mount(script, true);
    for (const std::string& script : OnlineService::RootScripts()) mount(script, true, true);
    // The racing lobby's scripts at the same address (its ping is the service's).
    for (const std::string& script : zr::MasterScripts::Scripts())
        if (script != "/Ping.php") mount(script, false);

    // The update's files: DATAFOLDER/Updates/<name> at "/Updates/<name>" (plain names only).
    server.Get(R"(/Updates/([A-Za-z0-9_][A-Za-z0-9._-]{0,127}))", [&folder](const httplib::Request& req,
                                                                           httplib::Response& res) {
        const std::string path = folder + "/Updates/" + req.matches[1].str();
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            res.status = 404;
            return;
        }
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::printf("zronline: update file %s sent\n", req.matches[1].str().c_str());
        std::fflush(stdout);
        res.set_content(std::move(bytes), "application/octet-stream");
    });

    const int bound = guarded.Bind(bind, port);
    if (bound < 0) {
        std::fprintf(stderr, "zronline: cannot listen on %s:%d\n", bind.c_str(), port);
        return 1;
    }
    PushListener push(*service);
    push.SetMaxPerAddress(limits.maxPerAddress);
    if (!push.Open(bind, pushPort, cert, key, &error)) {
        std::fprintf(stderr, "zronline: %s\n", error.c_str());
        return 1;
    }
    std::printf("zronline: https on %s:%d, push on %s:%d\n", bind.c_str(), bound, bind.c_str(), push.Port());
    std::fflush(stdout);
    std::atomic<bool> stop{false};
    std::thread serving([&guarded] { guarded.Serve(); });
    std::thread pushing([&] { push.Run(stop); });
    int signal = 0;
    sigwait(&stops, &signal);
    stop = true;
    push.Wake();
    guarded.Stop();
    serving.join();
    pushing.join();
    std::printf("zronline: stopped\n");
    return 0;
}
