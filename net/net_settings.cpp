/*
 * Reads the limits, times and addresses of the network endpoints from the configuration store and
 * checks each before it is used. FromConfig starts from the struct's own defaults and hands each
 * to a reader as the fallback, so a bad value costs a log line and the default stays. The
 * certificate path is handled apart: a file that is not found is reported to the caller and not
 * replaced by a default.
 */
#include "net/net_settings.h"

#include <cmath>

#include "core/base/file_paths.h"
#include "core/base/log.h"
#include "core/base/text_tree.h"
#include "net/sockets.h"

namespace zr {

namespace {

float ReadSeconds(const char* key, float fallback) {
    const TextValue& v = ConfigStore().Find(MakeWideString(key));
    if (!v.IsPresent()) return fallback;
    float seconds = 0.0f;
    // Zero, negative, infinite and NaN times count as bad, and so does more than an hour: 3600 is
    // taken, 3601 gives the fallback.
    if (!TryParseFloat(v.GetText(), &seconds) || !std::isfinite(seconds) || seconds <= 0.0f ||
        seconds > 3600.0f) {
        LogWarning("Network: %s ^1%s^7 is not a time in seconds; %g is used", key, v.GetText(), fallback);
        return fallback;
    }
    return seconds;
}

// Accepts least to 1000000, both included; a setting for which 0 has a meaning passes 0 as least.
int32_t ReadCount(const char* key, int32_t fallback, int32_t least = 1) {
    const TextValue& v = ConfigStore().Find(MakeWideString(key));
    if (!v.IsPresent()) return fallback;
    int32_t n = 0;
    if (!TryParseInt(WideTrim(v.GetText()), &n) || n < least || n > 1000000) {
        LogWarning("Network: %s ^1%s^7 is not a count from %d to 1000000; %d is used", key, v.GetText(), least,
                   fallback);
        return fallback;
    }
    return n;
}

}  // namespace

NetSettings NetSettings::FromConfig() {
    NetSettings s;
    s.connectTimeout = ReadSeconds("ConnectTimeout", s.connectTimeout);
    s.joinTimeout = ReadSeconds("JoinTimeout", s.joinTimeout);
    s.closeFlushTimeout = ReadSeconds("CloseFlushTimeout", s.closeFlushTimeout);
    s.maxPendingConnections = ReadCount("MaxPendingConnections", s.maxPendingConnections);
    s.maxPendingPerAddress = ReadCount("MaxPendingPerAddress", s.maxPendingPerAddress);
    s.pendingPlacesForNewAddresses = ReadCount("PendingPlacesForNewAddresses", s.pendingPlacesForNewAddresses, 0);
    s.maxFailedJoins = ReadCount("MaxFailedJoins", s.maxFailedJoins);
    const TextValue& b = ConfigStore().Find(u"BroadcastAddress");
    if (b.IsPresent()) {
        uint32_t address = 0;
        const WString text = WideTrim(b.GetText());
        if (ParseDottedAddress(text, &address))
            s.broadcastAddress = text;
        else
            LogWarning("Network: BroadcastAddress ^1%s^7 is not an IPv4 address; %s is used", text,
                       s.broadcastAddress);
    }
    return s;
}

std::string CertificateFileSetting(const char16_t* key, bool* missing) {
    *missing = false;
    const WString file = WideTrim(ConfigStore().Find(key).GetString(u""));
    if (file.empty()) return std::string();
    std::string path;
    if (ResolveExistingPath(std::string(), file, &path)) return path;
    *missing = true;
    // An empty result would read as an unset setting, so a missing file keeps its path and the
    // flag tells the two cases apart.
    path = ToUtf8(NormalizeFileName(file));
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

}  // namespace zr
