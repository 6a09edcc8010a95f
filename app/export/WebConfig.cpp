/*
 * Reads a web configuration in YAML together with the PEM files it names, and checks both, so that
 * a mistake is reported with its file and, where known, its line. parseWebConfig works on the text
 * alone: parsed walks the nested mappings through entries, and the first fault is thrown as a
 * ConfigError and turned into a message. loadWebConfig puts the files around that: it reads the
 * configuration, parses it, reads the named files and lets GnuTLS try them. The caller gets a
 * complete WebServing or nullopt, nothing in between.
 */
#include "app/export/WebConfig.h"

#include <gnutls/x509.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

#include <yaml-cpp/yaml.h>

#include "app/export/HttpLibraries.h"
#include "platform/RegularFile.h"

namespace corvella {

namespace {

// A parse error at a node: yaml-cpp counts lines from 0.
struct ConfigError {
    // 0 means that no line is known; withLine then leaves it out of the message.
    int line = 0;
    std::string what;
};

int lineOf(const YAML::Node& node) { return node.Mark().is_null() ? 0 : node.Mark().line + 1; }
int lineOf(const YAML::Mark& mark) { return mark.is_null() ? 0 : mark.line + 1; }

// "tls/cert.pem" in "/etc/app" becomes "/etc/app/tls/cert.pem", while an absolute path stays as it
// is. An empty name must stay empty, because later checks take an empty path as not given.
std::string joined(const std::string& folder, const std::string& file) {
    if (file.empty() || file.front() == '/' || folder.empty()) return file;
    return folder.back() == '/' ? folder + file : folder + "/" + file;
}

// The text of a scalar value, or an error naming the key.
std::string scalar(const YAML::Node& value, const std::string& key, int keyLine) {
    // `cert_file:` with nothing after it is reported at the key's line; a list or a mapping is
    // reported at its own.
    if (!value.IsScalar()) throw ConfigError{value.IsNull() ? keyLine : lineOf(value), key + " needs a text value"};
    return value.Scalar();
}

// A mapping's entries in the file's order, each key checked against `known`. Keys the exporter
// toolkit knows but this program does not serve are named as such, so a configuration written
// for another exporter fails with a reason rather than "unknown".
template <typename Each>
void entries(const YAML::Node& map, const std::string& where, const std::set<std::string>& known,
             const std::set<std::string>& unsupported, Each each) {
    // A key with nothing below it counts as an empty mapping here; whether that is acceptable is
    // for the caller to decide.
    if (map.IsNull()) return;
    if (!map.IsMap()) throw ConfigError{lineOf(map), where + " must be a mapping of keys to values"};
    std::set<std::string> seen;
    for (const auto& entry : map) {
        const int line = lineOf(entry.first);
        if (!entry.first.IsScalar()) throw ConfigError{line, where + ": a key must be a text"};
        const std::string key = entry.first.Scalar();
        // Without this, a second cert_file would silently replace the first, and a second entry
        // for a user would be dropped by emplace.
        if (!seen.insert(key).second) throw ConfigError{line, where + ": '" + key + "' is given twice"};
        if (unsupported.count(key) != 0) {
            throw ConfigError{line, where + ": '" + key + "' is not supported by this program"};
        }
        // An empty `known` lets every key through, which is how basic_auth_users takes user names.
        if (!known.empty() && known.count(key) == 0) throw ConfigError{line, where + ": unknown key '" + key + "'"};
        each(key, entry.second, line);
    }
}

// "$2a$", "$2b$" or "$2y$", a two-digit cost from 04 to 31, then 53 characters of bcrypt's
// base-64 alphabet (22 of salt, 31 of hash).
bool isBcryptHash(const std::string& h) {
    // The length comes first, so the fixed positions read after it exist: "$2b$12$" fills 0 to 6,
    // and 53 more characters make 60.
    if (h.size() != 60 || h[0] != '$' || h[1] != '2' || (h[2] != 'a' && h[2] != 'b' && h[2] != 'y') || h[3] != '$' ||
        h[6] != '$') {
        return false;
    }
    if (h[4] < '0' || h[4] > '3' || h[5] < '0' || h[5] > '9') return false;
    // "12" gives 1 * 10 + 2 = 12. The digit tests above still let 00 to 39 through; this narrows
    // them to 04 to 31.
    const int cost = (h[4] - '0') * 10 + (h[5] - '0');
    if (cost < 4 || cost > 31) return false;
    // Starts right after the third '$', at the first character of the salt.
    for (std::size_t i = 7; i < h.size(); ++i) {
        const char c = h[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '/')) {
            return false;
        }
    }
    return true;
}

// An empty name means the same as NoClientCert. `refusal` is written only when the result is
// nullopt.
std::optional<ClientAuth> clientAuthNamed(const std::string& name, std::string* refusal) {
    if (name.empty() || name == "NoClientCert") return ClientAuth::NoClientCert;
    if (name == "VerifyClientCertIfGiven") return ClientAuth::VerifyClientCertIfGiven;
    if (name == "RequireAndVerifyClientCert") return ClientAuth::RequireAndVerifyClientCert;
    if (name == "RequestClientCert" || name == "RequireAnyClientCert") {
        *refusal = "client_auth_type " + name +
                   " is not supported: a client certificate that is not checked proves nothing; use "
                   "VerifyClientCertIfGiven or RequireAndVerifyClientCert with client_ca_file";
    } else {
        *refusal = "client_auth_type '" + name +
                   "' is not one of NoClientCert, VerifyClientCertIfGiven, RequireAndVerifyClientCert";
    }
    return std::nullopt;
}

// Keys may come in any order, so rules that involve two keys are checked only after the whole
// mapping has been walked.
WebConfig parsed(const YAML::Node& root, const std::string& folder) {
    WebConfig c;
    if (root.IsNull()) return c;  // an empty file: plain HTTP, no authentication
    if (!root.IsMap()) throw ConfigError{lineOf(root), "the web configuration must be a mapping of keys to values"};
    // The lines are kept for those later checks, which no longer have a node to point at.
    // `tlsGiven` tells an empty tls_server_config from an absent one.
    int tlsLine = 0, authTypeLine = 0;
    bool tlsGiven = false;
    entries(root, "the web configuration", {"tls_server_config", "http_server_config", "basic_auth_users"}, {},
            [&](const std::string& key, const YAML::Node& value, int line) {
                if (key == "tls_server_config") {
                    tlsGiven = true;
                    tlsLine = line;
                    entries(value, "tls_server_config", {"cert_file", "key_file", "client_ca_file", "client_auth_type"},
                            {"cert", "key", "client_allowed_sans", "min_version", "max_version", "cipher_suites",
                             "prefer_server_cipher_suites", "curve_preferences"},
                            [&](const std::string& k, const YAML::Node& v, int l) {
                                // Done before the key is looked at, because all four known keys
                                // take a plain text.
                                const std::string text = scalar(v, k, l);
                                if (k == "cert_file") {
                                    c.certFile = joined(folder, text);
                                    c.certLine = l;
                                } else if (k == "key_file") {
                                    c.keyFile = joined(folder, text);
                                    c.keyLine = l;
                                } else if (k == "client_ca_file") {
                                    c.clientCaFile = joined(folder, text);
                                    c.clientCaLine = l;
                                } else {
                                    // Only client_auth_type can arrive here: entries refuses a key
                                    // outside the known set before it calls back.
                                    std::string refusal;
                                    const auto auth = clientAuthNamed(text, &refusal);
                                    if (!auth) throw ConfigError{lineOf(v), refusal};
                                    c.clientAuth = *auth;
                                    authTypeLine = l;
                                }
                            });
                } else if (key == "http_server_config") {
                    // HTTP/2 is never offered (the server speaks HTTP/1.1), so `http2` changes nothing.
                    entries(value, "http_server_config", {"http2"}, {"headers"},
                            [](const std::string& k, const YAML::Node& v, int l) {
                                // The text is compared as written, so `yes` or `True` is refused.
                                const std::string text = scalar(v, k, l);
                                if (text != "true" && text != "false")
                                    throw ConfigError{lineOf(v), "http2 is true or false"};
                            });
                } else {
                    entries(
                        value, "basic_auth_users", {}, {}, [&](const std::string& user, const YAML::Node& v, int l) {
                            // Basic authentication sends "user:password" and the first colon ends
                            // the name, so a user with a colon in the name could never log in.
                            if (user.empty() || user.find(':') != std::string::npos) {
                                throw ConfigError{l, "basic_auth_users: a user name is not empty and has no ':'"};
                            }
                            const std::string hash = scalar(v, "the password hash of '" + user + "'", l);
                            // The message names the user but not the value, so a password written
                            // here in clear is not echoed.
                            if (!isBcryptHash(hash)) {
                                throw ConfigError{lineOf(v), "the password of '" + user +
                                                                 "' is not a bcrypt hash ($2b$, a cost from 04 to 31, "
                                                                 "53 characters)"};
                            }
                            c.users.emplace(user, hash);
                        });
                }
            });
    // An empty tls_server_config is an error, not plain HTTP: whoever wrote the key expects
    // encryption.
    if (tlsGiven) {
        if (c.certFile.empty() && c.keyFile.empty() && c.clientCaFile.empty()) {
            throw ConfigError{tlsLine, "tls_server_config needs cert_file and key_file"};
        }
        if (c.certFile.empty()) throw ConfigError{tlsLine, "tls_server_config needs cert_file"};
        if (c.keyFile.empty()) throw ConfigError{tlsLine, "tls_server_config needs key_file"};
        // Set only here, so `tls` implies that both paths are given; loadWebConfig counts on that
        // when it hands both texts to GnuTLS.
        c.tls = true;
    }
    // The mode and the authorities are only accepted together: a mode that verifies has nothing to
    // check against without them, and authorities under NoClientCert would never be consulted.
    if (c.clientAuth != ClientAuth::NoClientCert && c.clientCaFile.empty()) {
        throw ConfigError{
            authTypeLine,
            "client_auth_type needs client_ca_file, the authorities a client's certificate is checked against"};
    }
    if (!c.clientCaFile.empty() && c.clientAuth == ClientAuth::NoClientCert) {
        throw ConfigError{
            c.clientCaLine,
            "client_ca_file needs client_auth_type VerifyClientCertIfGiven or RequireAndVerifyClientCert"};
    }
    return c;
}

std::string withLine(int line, const std::string& what) {
    return line > 0 ? "line " + std::to_string(line) + ": " + what : what;
}

// At most 1 MiB: a certificate chain or key is a few kilobytes.
std::optional<std::string> readSmallFile(const std::string& path, std::string* why) {
    // Never a named pipe or a device: start-up would wait on it for ever.
    return platform::readRegularFile(path, 1u << 20, why);
}

// "/etc/app/web.yml" gives "/etc/app" and "web.yml" gives ".". For "/web.yml" the result is "/",
// since an empty folder would make joined leave relative names unresolved.
std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

WebConfigResult parseWebConfig(std::string_view yaml, const std::string& folder) {
    try {
        // An empty text loads as a null node, which parsed accepts as a default configuration.
        return {parsed(YAML::Load(std::string(yaml)), folder), {}};
    } catch (const ConfigError& e) {
        return {std::nullopt, withLine(e.line, e.what)};
    } catch (const YAML::Exception& e) {
        // Uses `msg` rather than what(), which already contains the position and would state the
        // line twice.
        return {std::nullopt, withLine(lineOf(e.mark), "not YAML: " + e.msg)};
    }
}

// `named` is filled as soon as the configuration parses, so the caller learns the file names even
// when one of them then cannot be read; after an earlier failure it is left untouched. `error` and
// `named` may both be null.
std::optional<WebServing> loadWebConfig(const std::string& path, std::string* error,
                                        std::optional<std::vector<std::string>>* named) {
    const std::string name = "web configuration " + path;
    std::string why;
    const auto text = readSmallFile(path, &why);
    if (!text) {
        if (error) *error = name + " cannot be read: " + why;
        return std::nullopt;
    }
    // Relative names are resolved against the configuration's own folder, not the working
    // directory of the process.
    WebConfigResult result = parseWebConfig(*text, folderOf(path));
    if (!result.config) {
        if (error) *error = name + ", " + result.error;
        return std::nullopt;
    }
    WebServing s{*result.config, {}, {}, {}};
    if (named) {
        named->emplace();
        for (const std::string* f : {&s.config.certFile, &s.config.keyFile, &s.config.clientCaFile}) {
            if (!f->empty()) (*named)->push_back(*f);
        }
    }
    // Each row refers into `s`, so the loop stores a file's content straight into the result; `s`
    // has to stay in place while the table is in use.
    const struct {
        const std::string& file;
        int line;
        const char* key;
        std::string& into;
    } files[] = {{s.config.certFile, s.config.certLine, "cert_file", s.certPem},
                 {s.config.keyFile, s.config.keyLine, "key_file", s.keyPem},
                 {s.config.clientCaFile, s.config.clientCaLine, "client_ca_file", s.clientCaPem}};
    for (const auto& f : files) {
        // A key that was not given leaves its path empty, so plain HTTP reads no file at all.
        if (f.file.empty()) continue;
        const auto content = readSmallFile(f.file, &why);
        if (!content) {
            if (error)
                *error =
                    name + ", " + withLine(f.line, std::string(f.key) + " '" + f.file + "' cannot be read: " + why);
            return std::nullopt;
        }
        f.into = *content;
    }
    if (s.config.tls) {
        // Loaded once here so that a wrong file is named, rather than a server that will not start.
        std::string missing;
        // The GnuTLS calls below all go through `http`, so without the libraries nothing can be
        // tried and `missing` says why.
        const HttpLibraries* http = httpLibraries(&missing);
        if (!http) {
            if (error) *error = name + ", " + withLine(s.config.certLine, "TLS cannot be set up: " + missing);
            return std::nullopt;
        }
        // These credentials serve the trial alone and are freed below; what the caller receives is
        // the PEM text in `s`.
        gnutls_certificate_credentials_t credentials = nullptr;
        http->gnutls_certificate_allocate_credentials(&credentials);
        // A datum is only a pointer and a length into the string, so the string must not change
        // before the call returns.
        const gnutls_datum_t cert{reinterpret_cast<unsigned char*>(s.certPem.data()),
                                  static_cast<unsigned>(s.certPem.size())};
        const gnutls_datum_t key{reinterpret_cast<unsigned char*>(s.keyPem.data()),
                                 static_cast<unsigned>(s.keyPem.size())};
        // Also fails when the key does not belong to the certificate, which reading the two files
        // cannot show.
        const int loaded = http->gnutls_certificate_set_x509_key_mem(credentials, &cert, &key, GNUTLS_X509_FMT_PEM);
        // Starts at 1 so that the check below passes when no authorities are loaded.
        int authorities = 1;
        // Skipped after a failed certificate or key, whose error is the one reported.
        if (loaded >= 0 && !s.clientCaPem.empty()) {
            const gnutls_datum_t ca{reinterpret_cast<unsigned char*>(s.clientCaPem.data()),
                                    static_cast<unsigned>(s.clientCaPem.size())};
            // Gives the number of certificates taken in, or a negative error code.
            authorities = http->gnutls_certificate_set_x509_trust_mem(credentials, &ca, GNUTLS_X509_FMT_PEM);
        }
        // Freed before either result is looked at, so the error returns below leak nothing;
        // gnutls_strerror needs only the code.
        http->gnutls_certificate_free_credentials(credentials);
        if (loaded < 0) {
            if (error) {
                *error =
                    name + ", " +
                    withLine(s.config.certLine, "cert_file and key_file are no PEM certificate and matching key: " +
                                                    std::string(http->gnutls_strerror(loaded)));
            }
            return std::nullopt;
        }
        // A count of 0 is refused as well, but GnuTLS has no error text for it, so the reason is
        // added only to a negative result.
        if (authorities <= 0) {
            if (error) {
                *error = name + ", " +
                         withLine(s.config.clientCaLine,
                                  "client_ca_file holds no PEM certificate" +
                                      (authorities < 0 ? ": " + std::string(http->gnutls_strerror(authorities)) : ""));
            }
            return std::nullopt;
        }
    }
    // The result carries the very bytes that were tried, so a file replaced on disk afterwards
    // does not change it.
    return s;
}

}  // namespace corvella
