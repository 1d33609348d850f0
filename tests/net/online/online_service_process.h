// The stand-in online service as a program for the tests: zronline on a data folder of its own
// (the demo's rooms, accounts demo1 and demo2 made with "adduser", a test certificate authority
// from "makecert"), on free ports, with the game's settings pointed at it.
#pragma once

#include <signal.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/base/format.h"
#include "core/base/text_tree.h"
#include "tests/support/test_support.h"

namespace zr::test {

class OnlineServiceProcess {
public:
    static constexpr const char* kPassword1 = "pass-one";
    static constexpr const char* kPassword2 = "pass-two";

    // Makes the folder and starts the service; false (with Error()) when it did not come up.
    bool Start(const std::string& program, const std::string& serviceConfig =
                                               "Prefix /qls\nTimer 1\nRevengeTime 30\nResultsWait 5\n"
                                               "ServerAddresses 127.0.0.1\n") {
        program_ = program;
        dir_.Write("Service.cfg", serviceConfig);
        dir_.Write("Rooms.txt",
                   "TrainSolo A Demo 1 8 10\nTrainDuel A Demo 2 8 10\nRaceSolo B Demo 1 8 100\n"
                   "RaceDuel B Demo 2 8 100\n");
        if (!RunTool({"makecert", dir_.Path()}, "") || !RunTool({"adduser", "demo1", dir_.Path()}, kPassword1) ||
            !RunTool({"adduser", "demo2", dir_.Path()}, kPassword2))
            return false;
        return Launch();
    }
    // Starts the service again on the same folder (after Stop), on new free ports, or on the ports
    // it had (a service restarted where its players reach it).
    bool Launch(bool samePorts = false) {
        const std::string httpArg = samePorts ? std::to_string(httpPort_) : "0";
        const std::string pushArg = samePorts ? std::to_string(pushPort_) : "0";
        std::vector<std::string> args{dir_.Path(), "--port", httpArg, "--push-port", pushArg};
        args.insert(args.end(), extraArgs.begin(), extraArgs.end());
        service_ = std::make_unique<ChildProcess>(program_, args, dir_.Path());
        if (!service_->WaitForOutput("zronline: https on", kEventTimeout) ||
            !service_->WaitForOutput("\n", kEventTimeout)) {
            error_ = service_->Output();
            return false;
        }
        const std::string& out = service_->Output();
        const size_t https = out.find("https on 127.0.0.1:"), push = out.find("push on 127.0.0.1:");
        if (https == std::string::npos || push == std::string::npos) {
            error_ = out;
            return false;
        }
        httpPort_ = std::atoi(out.c_str() + https + 19);
        pushPort_ = std::atoi(out.c_str() + push + 18);
        return httpPort_ > 0 && pushPort_ > 0;
    }
    // The game's settings for this service.
    void Configure() const {
        ConfigStore().Set(u"QLS_Address", u"localhost/qls");
        ConfigStore().Set(u"QLS_Port", FormatString("%d", httpPort_));
        ConfigStore().Set(u"QLS_PushPort", FormatString("%d", pushPort_));
        ConfigStore().Set(u"QLS_CAFile", FromUtf8(dir_.File("ca.pem")));
    }
    static void Unconfigure() {
        for (const char16_t* key : {u"QLS_Address", u"QLS_Port", u"QLS_PushPort", u"QLS_CAFile", u"QLS_LOGIN"})
            ConfigStore().Remove(key);
    }
    // Stops the service; its exit code.
    int Stop() {
        if (!service_) return 0;
        service_->Signal(SIGTERM);
        const int code = service_->Wait(kEventTimeout);
        service_.reset();
        return code;
    }
    ~OnlineServiceProcess() { Stop(); }

    // What the service printed so far (each script it answered, each game it started).
    const std::string& Output() const { return service_ ? service_->Output() : error_; }
    const std::string& Error() const { return error_; }
    int32_t HttpPort() const { return httpPort_; }
    int32_t PushPort() const { return pushPort_; }
    // The game's options (Config.cfg lines) for this service.
    std::string Options() const {
        return "\r\nVAR QLS_Address localhost/qls\r\nVAR QLS_Port " + std::to_string(httpPort_) +
               "\r\nVAR QLS_PushPort " + std::to_string(pushPort_) + "\r\nVAR QLS_CAFile " + dir_.File("ca.pem") +
               "\r\n";
    }
    const TempDir& Dir() const { return dir_; }
    // Options the service starts with beside its folder and ports (the HTTP limits).
    std::vector<std::string> extraArgs;
    ChildProcess* Process() { return service_.get(); }

private:
    bool RunTool(const std::vector<std::string>& args, const std::string& input) {
        ChildProcess tool(program_, args, dir_.Path());
        if (!input.empty()) tool.WriteInput(input + "\n");
        tool.CloseInput();
        if (tool.Wait(kEventTimeout) == 0) return true;
        error_ = tool.Output();
        return false;
    }

    TempDir dir_;
    std::string program_;
    std::unique_ptr<ChildProcess> service_;
    std::string error_;
    int32_t httpPort_ = 0;
    int32_t pushPort_ = 0;
};

}  // namespace zr::test
