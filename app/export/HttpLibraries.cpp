/*
 * Loads the HTTP, TLS and crypt libraries at run time, on the first request for them, and resolves
 * their functions into one table of pointers. The result is all or nothing: callers get the
 * complete table, or null and a reason naming the first library or function that failed.
 */
#include "app/export/HttpLibraries.h"

#include <dlfcn.h>

#include <mutex>

namespace corvella {

namespace {

// The sonames the headers were written for (the libraries' ABI versions).
constexpr const char* kMicrohttpd = "libmicrohttpd.so.12";
constexpr const char* kGnutls = "libgnutls.so.30";
constexpr const char* kCrypt = "libcrypt.so.1";

struct Loaded {
    HttpLibraries functions;
    bool ok = false;
    std::string why;
};

template <typename F>
bool bind(void* library, const char* soname, const char* name, F& into, std::string& why) {
    // F is deduced from the table's field, so the untyped address takes exactly the signature
    // declared there.
    into = reinterpret_cast<F>(::dlsym(library, name));
    if (into == nullptr) why = std::string(soname) + " has no " + name;
    return into != nullptr;
}

Loaded load() {
    Loaded l;
    // Never closed: the server's threads and the credentials live as long as the export.
    void* mhd = ::dlopen(kMicrohttpd, RTLD_NOW | RTLD_LOCAL);
    // Each library is opened only if the one before it was, so the dlerror() text below belongs to
    // the library named in the message: with kGnutls absent, crypt is never tried and the reason
    // starts "cannot load libgnutls.so.30".
    void* tls = mhd ? ::dlopen(kGnutls, RTLD_NOW | RTLD_LOCAL) : nullptr;
    void* crypt = tls ? ::dlopen(kCrypt, RTLD_NOW | RTLD_LOCAL) : nullptr;
    if (!mhd || !tls || !crypt) {
        const char* error = ::dlerror();
        l.why = std::string("cannot load ") +
                (!mhd   ? kMicrohttpd
                 : !tls ? kGnutls
                        : kCrypt) +
                (error ? std::string(": ") + error : "");
        return l;
    }
    HttpLibraries& f = l.functions;
    std::string& why = l.why;
#define CORV_BIND(lib, soname, fn) bind(lib, soname, #fn, f.fn, why)
    // The && chain stops at the first missing function, which keeps its name in `why`; the fields
    // after it stay unbound, so the table must not be used unless `ok` is true.
    l.ok = CORV_BIND(mhd, kMicrohttpd, MHD_start_daemon) && CORV_BIND(mhd, kMicrohttpd, MHD_stop_daemon) &&
           CORV_BIND(mhd, kMicrohttpd, MHD_quiesce_daemon) && CORV_BIND(mhd, kMicrohttpd, MHD_get_connection_values) &&
           CORV_BIND(mhd, kMicrohttpd, MHD_create_response_from_buffer) &&
           CORV_BIND(mhd, kMicrohttpd, MHD_create_response_from_buffer_with_free_callback_cls) &&
           CORV_BIND(mhd, kMicrohttpd, MHD_add_response_header) && CORV_BIND(mhd, kMicrohttpd, MHD_queue_response) &&
           CORV_BIND(mhd, kMicrohttpd, MHD_destroy_response) && CORV_BIND(mhd, kMicrohttpd, MHD_get_connection_info) &&
           CORV_BIND(mhd, kMicrohttpd, MHD_lookup_connection_value) &&
           CORV_BIND(mhd, kMicrohttpd, MHD_basic_auth_get_username_password) && CORV_BIND(mhd, kMicrohttpd, MHD_free) &&
           CORV_BIND(mhd, kMicrohttpd, MHD_suspend_connection) && CORV_BIND(mhd, kMicrohttpd, MHD_resume_connection) &&
           CORV_BIND(tls, kGnutls, gnutls_certificate_allocate_credentials) &&
           CORV_BIND(tls, kGnutls, gnutls_certificate_free_credentials) &&
           CORV_BIND(tls, kGnutls, gnutls_certificate_set_x509_key_mem) &&
           CORV_BIND(tls, kGnutls, gnutls_certificate_set_x509_trust_mem) &&
           CORV_BIND(tls, kGnutls, gnutls_certificate_get_peers) &&
           CORV_BIND(tls, kGnutls, gnutls_certificate_verify_peers2) && CORV_BIND(tls, kGnutls, gnutls_strerror) &&
           CORV_BIND(tls, kGnutls, gnutls_hmac_fast) && CORV_BIND(tls, kGnutls, gnutls_rnd) &&
           CORV_BIND(crypt, kCrypt, crypt_rn);
#undef CORV_BIND
    return l;
}

}  // namespace

const HttpLibraries* httpLibraries(std::string* why) {
    static std::once_flag once;
    static Loaded loaded;
    // Threads arriving during the first load wait for it. A failed load is remembered as well:
    // later calls return the same reason without trying again.
    std::call_once(once, [] { loaded = load(); });
    if (!loaded.ok) {
        if (why) *why = loaded.why;
        return nullptr;
    }
    // The table is static, so callers may keep the pointer without owning it.
    return &loaded.functions;
}

}  // namespace corvella
