#pragma once

#include <curl/curl.h>

#include <string>

// libcurl's process-wide set-up must happen once before any thread uses it.
void EnsureCurlInitialised();

// Options every transfer of the updater shares: plain HTTP(S) only (the
// addresses come from a file fetched over the network), redirects followed
// as the system's internet functions do, no signals (we run on threads).
void ApplyCommonCurlOptions(CURL *curl, const std::string &address);
