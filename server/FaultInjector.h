#pragma once

#include "server/JsonText.h"

#include <map>
#include <mutex>
#include <string>

// Misbehaviour on request, for tests: per action (or "*" for all) a delay
// before the reply, and/or a refusal with a given "Code", a connection closed
// without any reply, or a reply that is not JSON; optionally only for the next
// N requests.
class FaultInjector
{
public:
    struct Fault {
        enum class Kind { None, Refuse, Close, Malformed };
        int delayMs = 0;
        Kind kind = Kind::None;
        std::string code;
        std::string message;
        int remaining = -1; // requests left; -1: every request

        bool empty() const { return delayMs <= 0 && kind == Kind::None; }
    };

    // "delay:MS", "code:CODE[:MESSAGE]", "close", "malformed", "times:N",
    // several joined with ",".
    static bool Parse(const std::string &rule, Fault &fault, std::string &error);

    void Set(const std::string &action, const Fault &fault);
    void Clear();
    // The fault that applies to this request of `action` (counts it).
    Fault Take(const std::string &action);
    Json Describe();

private:
    std::mutex m_mutex;
    std::map<std::string, Fault> m_faults;
};
