#pragma once
// The web configuration of Prometheus exporters (the exporter-toolkit's `--web.config.file`
// format): TLS for the metrics endpoint and the users basic authentication accepts.
//
//   tls_server_config:
//     cert_file: server.crt          # PEM; a relative path is relative to this file's folder
//     key_file: server.key
//     client_ca_file: clients.crt    # optional, with client_auth_type
//     client_auth_type: RequireAndVerifyClientCert
//   basic_auth_users:
//     prometheus: $2b$10$...         # bcrypt hash of the password
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvella {

// What the endpoint asks of a client's certificate. Of the exporter-toolkit's values, the two
// that accept a certificate without checking it (RequestClientCert, RequireAnyClientCert) are
// refused: they prove nothing about the client, and the TLS library here only asks for a
// certificate when it has authorities to check it against.
enum class ClientAuth { NoClientCert, VerifyClientCertIfGiven, RequireAndVerifyClientCert };

struct WebConfig {
    bool tls = false;
    std::string certFile;  // absolute or as written when the configuration has no folder
    std::string keyFile;
    std::string clientCaFile;  // empty without client certificates
    ClientAuth clientAuth = ClientAuth::NoClientCert;
    int certLine = 0, keyLine = 0, clientCaLine = 0;  // where each file was named, for errors
    std::map<std::string, std::string> users;         // name -> bcrypt hash; empty: no authentication
    bool operator==(const WebConfig&) const = default;
};

struct WebConfigResult {
    std::optional<WebConfig> config;  // absent on error
    std::string error;                // "line N: what is wrong", or what is wrong with the whole text
};

// Pure: the YAML text in, the configuration out; relative file names are joined to `folder`.
// Unknown keys are errors, as the exporter-toolkit reads the file strictly.
WebConfigResult parseWebConfig(std::string_view yaml, const std::string& folder);

// A configuration as the server takes it: the files it names, read.
struct WebServing {
    WebConfig config;
    std::string certPem, keyPem, clientCaPem;
    bool operator==(const WebServing&) const = default;
};

// Reads `path`, parses it and reads the files it names (each at most 1 MiB). Errors name the file
// and the line: "web configuration /etc/x.yml, line 3: cert_file '/etc/a.crt' cannot be read: ...".
// A certificate and key that TLS cannot load are an error here, not a server that will not start.
// `named`, when given, receives the files the configuration names once its text has been read and
// parsed, also when one of them then fails.
std::optional<WebServing> loadWebConfig(const std::string& path, std::string* error,
                                        std::optional<std::vector<std::string>>* named = nullptr);

}  // namespace corvella
