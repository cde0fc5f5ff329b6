#pragma once

#include <QString>

// Base address of the school's server, ending in "/": VANTRO_SERVER when set,
// else the address the build was configured with.
QString SchoolServerBase();

// Base address of the update server, ending in "/": VANTRO_UPDATE_SERVER when
// set, else the configured one, else the school server.
QString UpdateServerBase();
