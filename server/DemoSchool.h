#pragma once

#include <string>

class SchoolDatabase;

// Fills an empty school database with the demo school: students, a catalogue
// in the client's shape (lesson → hidden level → groups → sub-classes → leaf
// classes carrying a video), lesson videos, seeded watch records, notices and
// notes. Running it again changes nothing except the optional large lesson,
// which follows the `bigVideoMiB` given (0 removes it from the catalogue).
class DemoSchool
{
public:
    static bool Populate(SchoolDatabase &database, long long bigVideoMiB, std::string &error);

    static const char *BigVideoId() { return "90001"; }
};
