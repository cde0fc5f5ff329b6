#pragma once

#include "server/SchoolDatabase.h"
#include "server/TokenCodec.h"

#include <string>

// Checks a request's token the same way for the programming interface and the
// pages: it must decode and carry a valid signature, "usermark" "plzk0", a
// "timestamp" within ten minutes of the server's clock, and the password of
// the student named by "user" (user code or mobile number).
class RequestGuard
{
public:
    struct Outcome {
        bool accepted = false;
        std::string code; // refusal code, never "200" or "500"
        std::string message; // refusal text shown to the student
        ParameterList parameters;
        Student student;

        // The value of a decoded parameter, empty when absent.
        std::string Value(const std::string &name) const;
        bool Has(const std::string &name) const;
    };

    static const long long kWindowMilliseconds = 10 * 60 * 1000;

    explicit RequestGuard(SchoolDatabase &database)
        : m_database(database)
    {
    }

    Outcome Check(const std::string &target) const;

    // The token as sent: taken from the raw address, because a query parser
    // would turn the Base64 "+" into a blank.
    static std::string RawToken(const std::string &target);

private:
    SchoolDatabase &m_database;
};
