#pragma once

// Shared by the archive's units: libcurl set up once, and the options every request of the
// archive takes.

#include <string>

#include <curl/curl.h>

#include "archive/ArchiveClient.h"

// curl_global_init, once per process.
void StartCurl();

// The options every archive request carries: only HTTP and HTTPS, no redirects followed, no
// credentials of any kind (no .netrc), the connect and stall time-outs, our user agent; on Windows
// the system's certificate store.
void SetCommonOptions(CURL* handle, const TRequestSettings& settings);

// Whether a transfer's failure may pass on a second try: a dropped or refused connection, a
// stall, a body cut short; an HTTP status of 5xx or 429.
bool Transient(CURLcode code);
bool TransientStatus(long status);

// "HTTP 503", "the connection was cut mid-body (curl: ...)": a failure in words.
std::string CurlFailure(CURLcode code, const char* detail);

// Waits `seconds` in short steps; false when `settings.Stopped` said stop.
bool WaitUnlessStopped(double seconds, const TRequestSettings& settings);
