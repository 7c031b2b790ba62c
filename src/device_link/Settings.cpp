/*
 * Turns a settings asset into the options for a broker link, stopping at the first rule broken
 * with an error that names the asset. Checks and copies alternate, so after a false return the
 * options may be partly filled and must not be used. The password is read anew on each call.
 */
#include "device_link/Settings.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace Nubix {

namespace {

bool ReadPassword(const std::string& path, std::string& password, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read it: " + std::string(std::strerror(errno));
        return false;
    }
    std::ostringstream text;
    // An empty file inserts nothing and merely sets failbit on text, so the result is an empty
    // password, not an error.
    text << in.rdbuf();
    password = text.str();
    // Written by an editor or `echo`, the file ends with a line break that is no part of the password.
    if (!password.empty() && password.back() == '\n')
        password.pop_back();
    // One line ending goes at most: "abc\r\n" becomes "abc", while "abc\n\n" keeps a break.
    if (!password.empty() && password.back() == '\r')
        password.pop_back();
    return true;
}

// A topic level of its own: no separator, no wildcard, not empty.
bool IsPlainLevel(const std::string& text) {
    return !text.empty() && text.find_first_of("/+#") == std::string::npos;
}

} // namespace

bool Settings::ToLinkOptions(LinkOptions& options, std::string& error) const {
    const std::string where = "settings asset '" + path() + "'";
    if (!passwordFile.empty() && !passwordEnv.empty()) {
        error = where + " sets both 'passwordFile' and 'passwordEnv'; keep one";
        return false;
    }
    if (!IsPlainLevel(topicRoot)) {
        error = where + ": 'topicRoot' must be one topic level, without '/', '+' or '#', not '" + topicRoot + "'";
        return false;
    }
    if (clientId.empty()) {
        error = where + ": 'clientId' is empty; give each game on a broker a name of its own";
        return false;
    }
    options.host = host;
    options.port = port;
    options.username = username;
    // Options passed in a second time would otherwise keep their old password when neither source
    // is set.
    options.password.clear();
    if (!passwordFile.empty() && !ReadPassword(passwordFile, options.password, error)) {
        error = where + ": the password file '" + passwordFile + "' of 'passwordFile': " + error;
        return false;
    }
    if (!passwordEnv.empty()) {
        const char* value = std::getenv(passwordEnv.c_str());
        // Only an unset variable is refused; one set to nothing gives an empty password.
        if (value == nullptr) {
            error = where + ": the environment variable '" + passwordEnv + "' of 'passwordEnv' is not set";
            return false;
        }
        options.password = value;
    }
    options.tls = tls;
    options.caFile = caFile;
    options.certFile = certFile;
    options.keyFile = keyFile;
    // Unequal emptiness means exactly one of the two is set; this is tested even when tls is off.
    if (certFile.empty() != keyFile.empty()) {
        error = where + ": 'certFile' and 'keyFile' go together; set both or neither";
        return false;
    }
    options.topicRoot = topicRoot;
    options.clientId = clientId;
    return true;
}

} // namespace Nubix
