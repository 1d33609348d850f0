/*
 * Cuts the command line's text into arguments and acts on each through the settings or the
 * caller's callbacks.
 */
#include "app/command_line.h"

#include "core/engine/app_settings.h"

namespace zr {

std::vector<WString> SplitCommandLine(WStringView line) {
    return SplitString(line, u' ');
}

bool ParseCommandLine(const std::vector<WString>& arguments, ApplicationSettings& settings,
                      const CommandLineActions& actions) {
    for (const WString& a : arguments) {
        // Tested first, so "Service=a.cfg" names a script, not a service; of several such
        // arguments the last stays.
        if (WideEndsWithNoCase(a, u".CFG")) {
            settings.configScript = a;
        } else if (WideStartsWithNoCase(a, u"OutputFiles=1")) {
            if (actions.enableOutputCopies) actions.enableOutputCopies();
        } else if (WideStartsWithNoCase(a, u"ForcePath=1")) {
            if (actions.forcePath) actions.forcePath();
        } else if (WideStartsWithNoCase(a, u"Service=")) {
            // "Service=" is 8 characters long: "Service=race" passes "race".
            if (actions.runService) actions.runService(a.substr(8));
        }
    }
    return true;
}

}  // namespace zr
