#pragma once
// The HTTP server (libmicrohttpd), the TLS library (GnuTLS) and the system's crypt (libxcrypt, for
// the users' bcrypt hashes) the export uses, loaded when the export first needs them rather than
// with the program: most runs export nothing, and the three with what they bring (p11-kit, nettle,
// gmp …) cost about 2.6 MB of every run's memory, GnuTLS's start-up included.
#include <crypt.h>
#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>
#include <microhttpd.h>

#include <string>

namespace corvella {

// The functions of the three libraries the export calls, under their own names.
struct HttpLibraries {
    decltype(&::MHD_start_daemon) MHD_start_daemon = nullptr;
    decltype(&::MHD_stop_daemon) MHD_stop_daemon = nullptr;
    decltype(&::MHD_quiesce_daemon) MHD_quiesce_daemon = nullptr;
    decltype(&::MHD_create_response_from_buffer) MHD_create_response_from_buffer = nullptr;
    decltype(&::MHD_create_response_from_buffer_with_free_callback_cls)
        MHD_create_response_from_buffer_with_free_callback_cls = nullptr;
    decltype(&::MHD_add_response_header) MHD_add_response_header = nullptr;
    decltype(&::MHD_queue_response) MHD_queue_response = nullptr;
    decltype(&::MHD_destroy_response) MHD_destroy_response = nullptr;
    decltype(&::MHD_get_connection_info) MHD_get_connection_info = nullptr;
    decltype(&::MHD_lookup_connection_value) MHD_lookup_connection_value = nullptr;
    decltype(&::MHD_get_connection_values) MHD_get_connection_values = nullptr;
    decltype(&::MHD_basic_auth_get_username_password) MHD_basic_auth_get_username_password = nullptr;
    decltype(&::MHD_free) MHD_free = nullptr;
    decltype(&::MHD_suspend_connection) MHD_suspend_connection = nullptr;
    decltype(&::MHD_resume_connection) MHD_resume_connection = nullptr;

    decltype(&::gnutls_certificate_allocate_credentials) gnutls_certificate_allocate_credentials = nullptr;
    decltype(&::gnutls_certificate_free_credentials) gnutls_certificate_free_credentials = nullptr;
    decltype(&::gnutls_certificate_set_x509_key_mem) gnutls_certificate_set_x509_key_mem = nullptr;
    decltype(&::gnutls_certificate_set_x509_trust_mem) gnutls_certificate_set_x509_trust_mem = nullptr;
    decltype(&::gnutls_certificate_get_peers) gnutls_certificate_get_peers = nullptr;
    decltype(&::gnutls_certificate_verify_peers2) gnutls_certificate_verify_peers2 = nullptr;
    decltype(&::gnutls_strerror) gnutls_strerror = nullptr;
    decltype(&::gnutls_hmac_fast) gnutls_hmac_fast = nullptr;
    decltype(&::gnutls_rnd) gnutls_rnd = nullptr;

    decltype(&::crypt_rn) crypt_rn = nullptr;
};

// The libraries, loaded on the first call (by their sonames, from the system's library path, as
// the dynamic linker would have) and kept for the rest of the run. Null when one of them or one
// of its functions is missing; `why` then says which. Callable from any thread.
const HttpLibraries* httpLibraries(std::string* why = nullptr);

}  // namespace corvella
