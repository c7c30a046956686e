/*
 * Sets libcurl up once per process and supplies the pieces every archive request shares: one set
 * of easy-handle options, the sorting of failures into those worth another try and final ones,
 * their wording, and a wait for back-offs that a stop signal can cut short.
 */
#include "archive/CurlSession.h"

#include <chrono>
#include <mutex>
#include <thread>

void StartCurl() {
    static std::once_flag started;
    // std::call_once makes any concurrent first caller wait until the global setup has run, and
    // later calls do nothing.
    std::call_once(started, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void SetCommonOptions(CURL* handle, const TRequestSettings& settings) {
#if CURL_AT_LEAST_VERSION(7, 85, 0)
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
#else
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif
    // Redirects are not followed, so a 3xx answer reaches the caller as its own status.
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
    // Stops libcurl from using signals for its time-outs, which matters when requests run off the
    // main thread.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, settings.ConnectSeconds);
    // A transfer slower than 1 byte/s for StallSeconds ends with CURLE_OPERATION_TIMEDOUT, and
    // Transient treats that as worth another try.
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, settings.StallSeconds);
    curl_easy_setopt(handle, CURLOPT_USERAGENT, "skyvane/1.1");
    curl_easy_setopt(handle, CURLOPT_TCP_KEEPALIVE, 1L);
#ifdef _WIN32
    curl_easy_setopt(handle, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
#endif
}

bool Transient(CURLcode code) {
    switch (code) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM: return true;
    default: return false;
    }
}

// 429 (too many requests) and every 5xx may pass later; every other status is final.
bool TransientStatus(long status) { return status >= 500 || status == 429; }

std::string CurlFailure(CURLcode code, const char* detail) {
    std::string words;
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT: words = "the server stalled"; break;
    case CURLE_PARTIAL_FILE: words = "the body ended short of its length"; break;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING: words = "the connection was cut"; break;
    case CURLE_COULDNT_CONNECT: words = "the server could not be reached"; break;
    case CURLE_COULDNT_RESOLVE_HOST: words = "the server's name could not be resolved"; break;
    default: words = curl_easy_strerror(code); break;
    }
    // `detail` is libcurl's error buffer; an empty buffer adds nothing.
    if (detail != nullptr && *detail != '\0') words += std::string(" (") + detail + ")";
    return words;
}

bool WaitUnlessStopped(double seconds, const TRequestSettings& settings) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // Checks Stopped every 20 ms, so a stop is noticed within about one step. A zero or negative
    // wait checks only once, at the return.
    while (std::chrono::steady_clock::now() < until) {
        if (settings.Stopped && settings.Stopped()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return !(settings.Stopped && settings.Stopped());
}
