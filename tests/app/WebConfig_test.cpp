// The exporter web configuration: what is read, and every wrong file named with its line.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include <fstream>
#include <string>

#include "app/export/WebConfig.h"
#include "support/Fifo.h"

using corvella::ClientAuth;
using corvella::loadWebConfig;
using corvella::parseWebConfig;

namespace {

// Has the shape the parser accepts: $2b$, a cost of 10 (within 04 to 31) and then 53 characters.
// No test checks a password against it, so its form is what matters here.
const std::string kHash = "$2b$10$yjZ0Fq1Dh7hwxPVOnAGfFuE7pUwzCz0u6N5L3aYGYOaT8HU0mH3Ny";

// Replaces the whole file, and binary mode keeps each \n as one byte. The stream closes when the
// function returns, so the text is on disk before the next call loads it.
void write(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

}  // namespace

TEST(WebConfig, ReadsTlsClientCertificatesAndUsers) {
    // The second argument is the folder that relative paths are joined to. The test creates none
    // of the named files: parsing works on the text, and reading the files is left to
    // loadWebConfig.
    const auto r = parseWebConfig("# an exporter's web configuration\n"
                                  "tls_server_config:\n"
                                  "  cert_file: server.crt\n"
                                  "  key_file: /etc/keys/server.key\n"
                                  "  client_ca_file: \"ca dir/clients.pem\"\n"
                                  "  client_auth_type: RequireAndVerifyClientCert\n"
                                  "http_server_config:\n"
                                  "  http2: false\n"
                                  "basic_auth_users:\n"
                                  "  prometheus: " +
                                      kHash +
                                      "\n"
                                      "  'second user': '" +
                                      kHash + "'\n",
                                  "/srv/conf");
    // Must be an ASSERT: the next line dereferences the optional, which is empty when parsing
    // failed.
    ASSERT_TRUE(r.config) << r.error;
    const auto& c = *r.config;
    EXPECT_TRUE(c.tls);
    EXPECT_EQ(c.certFile, "/srv/conf/server.crt") << "relative to the configuration's folder";
    // An absolute path is kept as it is and not joined to /srv/conf.
    EXPECT_EQ(c.keyFile, "/etc/keys/server.key");
    // The quotes are dropped, while the space inside the path stays.
    EXPECT_EQ(c.clientCaFile, "/srv/conf/ca dir/clients.pem");
    EXPECT_EQ(c.clientAuth, ClientAuth::RequireAndVerifyClientCert);
    // Lines count from 1 and include the leading comment: comment 1, tls_server_config 2,
    // cert_file 3, key_file 4, client_ca_file 5. Later errors about a file are reported with these
    // numbers.
    EXPECT_EQ(c.certLine, 3);
    EXPECT_EQ(c.clientCaLine, 5);
    ASSERT_EQ(c.users.size(), 2u);
    // One hash is written plain and the other in single quotes, and both must come out the same. A
    // quoted user name may hold a space.
    EXPECT_EQ(c.users.at("prometheus"), kHash);
    EXPECT_EQ(c.users.at("second user"), kHash);

    // Empty (or only a comment): plain HTTP without authentication, as for an exporter.
    for (const char* empty : {"", "# nothing\n", "{}\n"}) {
        const auto e = parseWebConfig(empty, "/srv");
        ASSERT_TRUE(e.config) << empty << e.error;
        EXPECT_EQ(*e.config, corvella::WebConfig{});
    }
    // Users without a TLS section are a complete configuration, so tls stays false and no
    // certificate is asked for.
    const auto users = parseWebConfig("basic_auth_users:\n  p: " + kHash + "\n", "/srv");
    ASSERT_TRUE(users.config) << users.error;
    EXPECT_FALSE(users.config->tls);
}

TEST(WebConfig, EachMistakeIsNamedWithItsLine) {
    const std::string tls = "tls_server_config:\n  cert_file: a.crt\n  key_file: a.key\n";
    const std::pair<std::string, std::string> cases[] = {
        {"tls_server_config:\n  cert_file: a.crt\n", "line 1: tls_server_config needs key_file"},
        {"tls_server_config:\n  key_file: a.key\n", "line 1: tls_server_config needs cert_file"},
        {"tls_server_config:\n  cert_file: [a, b]\n  key_file: a.key\n", "line 2: cert_file needs a text value"},
        {"tls_server_config:\n  cert_file:\n  key_file: a.key\n", "line 2: cert_file needs a text value"},
        {tls + "  client_auth_type: RequireAndVerifyClientCert\n",
         "line 4: client_auth_type needs client_ca_file, the authorities a client's certificate is checked against"},
        {tls + "  client_ca_file: ca.pem\n",
         "line 4: client_ca_file needs client_auth_type VerifyClientCertIfGiven or RequireAndVerifyClientCert"},
        {tls + "  client_ca_file: ca.pem\n  client_auth_type: Sometimes\n",
         "line 5: client_auth_type 'Sometimes' is not one of NoClientCert, VerifyClientCertIfGiven, "
         "RequireAndVerifyClientCert"},
        {tls + "  client_ca_file: ca.pem\n  client_auth_type: RequireAnyClientCert\n",
         "line 5: client_auth_type RequireAnyClientCert is not supported: a client certificate that is not checked "
         "proves nothing; use VerifyClientCertIfGiven or RequireAndVerifyClientCert with client_ca_file"},
        {tls + "  client_auth_type: RequestClientCert\n",
         "line 4: client_auth_type RequestClientCert is not supported: "
         "a client certificate that is not checked proves nothing; use VerifyClientCertIfGiven or "
         "RequireAndVerifyClientCert with client_ca_file"},
        {tls + "  min_version: TLS13\n", "line 4: tls_server_config: 'min_version' is not supported by this program"},
        {tls + "  cert_flie: b.crt\n", "line 4: tls_server_config: unknown key 'cert_flie'"},
        {tls + "  cert_file: b.crt\n", "line 4: tls_server_config: 'cert_file' is given twice"},
        {"\n\nbasic_auth_user:\n  p: x\n", "line 3: the web configuration: unknown key 'basic_auth_user'"},
        {"basic_auth_users:\n  prometheus: secret\n",
         "line 2: the password of 'prometheus' is not a bcrypt hash ($2b$, a cost from 04 to 31, 53 characters)"},
        {"basic_auth_users:\n  p: $2b$03$yjZ0Fq1Dh7hwxPVOnAGfFuE7pUwzCz0u6N5L3aYGYOaT8HU0mH3Ny\n",
         "line 2: the password of 'p' is not a bcrypt hash ($2b$, a cost from 04 to 31, 53 characters)"},
        {"basic_auth_users:\n  p:\n", "line 2: the password hash of 'p' needs a text value"},
        {"basic_auth_users:\n  - p\n", "line 2: basic_auth_users must be a mapping of keys to values"},
        {"basic_auth_users:\n  'a:b': " + kHash + "\n",
         "line 2: basic_auth_users: a user name is not empty and has no ':'"},
        {"http_server_config:\n  headers:\n    X: y\n",
         "line 2: http_server_config: 'headers' is not supported by this program"},
        {"http_server_config:\n  http2: maybe\n", "line 2: http2 is true or false"},
        {"- a list\n", "line 1: the web configuration must be a mapping of keys to values"},
        {"tls_server_config:\n  cert_file: [a.crt\n", "line 3: not YAML: end of sequence flow not found"},
    };
    for (const auto& [text, error] : cases) {
        const auto r = parseWebConfig(text, "/srv");
        // A failed parse gives no configuration at all, not a partly filled one.
        EXPECT_FALSE(r.config) << text;
        // The whole message is compared, so a change of wording in the parser has to be made in
        // the table too.
        EXPECT_EQ(r.error, error) << text;
    }
}

// The file and what it names are read, relative to the file's folder; a file that cannot be read
// or a key that does not fit its certificate is named with the line that names it.
TEST(WebConfig, LoadsTheFilesItNames) {
    QTemporaryDir dir;
    const std::string d = dir.path().toStdString();
    // Shared by the calls below, so each failing call has to replace the text left by the one
    // before.
    std::string error;
    EXPECT_FALSE(loadWebConfig(d + "/absent.yml", &error));
    // The configuration itself is missing, so there is no line to name.
    EXPECT_EQ(error, "web configuration " + d + "/absent.yml cannot be read: No such file or directory");

    // A certificate and key made for the test, and a second key that belongs to neither.
    for (const QStringList& args :
         {QStringList{"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", dir.path() + "/server.key", "-out",
                      dir.path() + "/server.crt", "-days", "2", "-subj", "/CN=127.0.0.1"},
          QStringList{"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out",
                      dir.path() + "/other.key"}}) {
        QProcess openssl;
        openssl.start("openssl", args);
        // The later steps need these files, so a failed run ends the test with openssl's own
        // output. The limit of 60 seconds leaves room for making RSA keys on a slow machine.
        ASSERT_TRUE(openssl.waitForFinished(60000) && openssl.exitCode() == 0)
            << openssl.readAllStandardError().toStdString();
    }
    // Both names are relative and resolve next to web.yml, where openssl wrote the files.
    write(d + "/web.yml", "tls_server_config:\n  cert_file: server.crt\n  key_file: server.key\n"
                          "basic_auth_users:\n  p: " +
                              kHash + "\n");
    const auto good = loadWebConfig(d + "/web.yml", &error);
    ASSERT_TRUE(good) << error;
    // The result carries the contents of the files, not just their paths.
    EXPECT_TRUE(good->certPem.starts_with("-----BEGIN CERTIFICATE-----"));
    // Matches the end of the header line, so both "BEGIN PRIVATE KEY" and "BEGIN RSA PRIVATE KEY"
    // pass, whichever form openssl writes.
    EXPECT_NE(good->keyPem.find("PRIVATE KEY-----"), std::string::npos);
    EXPECT_EQ(good->config.users.size(), 1u);

    write(d + "/missing.yml", "tls_server_config:\n  cert_file: server.crt\n  key_file: nowhere.key\n");
    EXPECT_FALSE(loadWebConfig(d + "/missing.yml", &error));
    EXPECT_EQ(error, "web configuration " + d + "/missing.yml, line 3: key_file '" + d +
                         "/nowhere.key' cannot be read: No such file or directory");

    write(d + "/mismatch.yml", "\ntls_server_config:\n  cert_file: server.crt\n  key_file: other.key\n");
    EXPECT_FALSE(loadWebConfig(d + "/mismatch.yml", &error));
    // The detail after the colon is not compared, just that the message begins this way.
    EXPECT_TRUE(error.starts_with("web configuration " + d +
                                  "/mismatch.yml, line 3: cert_file and key_file are no PEM "
                                  "certificate and matching key: "))
        << error;

    // The certificate and key named here do match, so the unknown key is the sole cause of
    // failure. It also shows that loadWebConfig puts the file's path before the parser's message.
    write(d + "/bad.yml", "tls_server_config:\n  cert_file: server.crt\n  key_file: server.key\n  bogus: 1\n");
    EXPECT_FALSE(loadWebConfig(d + "/bad.yml", &error));
    EXPECT_EQ(error, "web configuration " + d + "/bad.yml, line 4: tls_server_config: unknown key 'bogus'");
}

// A named pipe as the configuration or as a file it names is refused at once, by its kind, with
// nobody at its other end (the open would wait) or someone (the read would).
TEST(WebConfig, ANamedPipeIsRefusedWithoutWaiting) {
    QTemporaryDir dir;
    const std::string d = dir.path().toStdString();
    // A readable file that is no certificate: loading must get past it and report the pipe in
    // key_file. Checking the certificate's contents earlier would change the expected message.
    write(d + "/server.crt", "not checked before the key is read\n");
    write(d + "/web.yml", "tls_server_config:\n  cert_file: server.crt\n  key_file: server.key\n");
    const struct {
        std::string fifo;
        std::string error;
    } cases[] = {
        {d + "/pipe.yml",
         "web configuration " + d + "/pipe.yml cannot be read: it is a named pipe, not a regular file"},
        {d + "/server.key", "web configuration " + d + "/web.yml, line 3: key_file '" + d +
                                "/server.key' cannot be read: it is a named pipe, not a regular file"},
    };
    for (const auto& c : cases) {
        for (const bool held : {false, true}) {
            SCOPED_TRACE(c.fifo + (held ? " held" : " alone"));
            // pipe.yml is itself the configuration to load, while server.key is reached through
            // web.yml.
            const std::string config = c.fifo.ends_with(".yml") ? c.fifo : d + "/web.yml";
            std::string error;
            // Starts as true, so the check below fails if the call never gets to store its result.
            bool loaded = true;
            EXPECT_TRUE(corvella::testkit::returnsBesideAFifo(
                c.fifo, [&] { loaded = loadWebConfig(config, &error).has_value(); }, held));
            EXPECT_FALSE(loaded);
            // The message is the same whether or not the pipe's other end is held.
            EXPECT_EQ(error, c.error);
        }
    }
}
