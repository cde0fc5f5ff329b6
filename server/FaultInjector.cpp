/*
 * Parse turns a comma-separated rule into one Fault, Set files it under an action name, and Take
 * looks it up on each request. Take falls back to the "*" entry and counts down faults that are
 * limited. Set, Clear, Take and Describe share the map under one mutex. Describe reports the map
 * as a JSON object keyed by action.
 */
#include "server/FaultInjector.h"

#include <sstream>

namespace
{
// Accepts only 1–9 decimal digits, so stoi cannot overflow or throw; signs and spaces are refused.
bool ToInt(const std::string &text, int &value)
{
    if (text.empty() || text.size() > 9)
        return false;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    value = std::stoi(text);
    return true;
}
} // namespace

bool FaultInjector::Parse(const std::string &rule, Fault &fault, std::string &error)
{
    std::stringstream parts(rule);
    std::string part;
    // Later parts overwrite earlier ones, so "close,malformed" ends as Malformed. Fields that no
    // part names keep the values the caller's fault already held.
    while (std::getline(parts, part, ',')) {
        const size_t colon = part.find(':');
        const std::string kind = part.substr(0, colon);
        const std::string argument = colon == std::string::npos ? std::string() : part.substr(colon + 1);
        if (kind == "delay") {
            if (!ToInt(argument, fault.delayMs)) {
                error = "delay needs milliseconds: " + part;
                return false;
            }
        } else if (kind == "code") {
            // Only the first colon after "code:" splits, so the message may hold colons:
            // "code:E1:a:b" gives code "E1" and message "a:b".
            const size_t second = argument.find(':');
            fault.kind = Fault::Kind::Refuse;
            fault.code = argument.substr(0, second);
            fault.message = second == std::string::npos ? std::string() : argument.substr(second + 1);
            if (fault.code.empty()) {
                error = "code needs a value: " + part;
                return false;
            }
        } else if (kind == "close") {
            fault.kind = Fault::Kind::Close;
        } else if (kind == "malformed") {
            fault.kind = Fault::Kind::Malformed;
        } else if (kind == "times") {
            if (!ToInt(argument, fault.remaining)) {
                error = "times needs a count: " + part;
                return false;
            }
        } else {
            error = "unknown fault: " + part;
            return false;
        }
    }
    return true;
}

void FaultInjector::Set(const std::string &action, const Fault &fault)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A fault with no delay and kind None removes the entry, so a rule of just "times:3" clears
    // the action.
    if (fault.empty())
        m_faults.erase(action);
    else
        m_faults[action] = fault;
}

void FaultInjector::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_faults.clear();
}

FaultInjector::Fault FaultInjector::Take(const std::string &action)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The action's own entry wins; "*" is used only when the action has none.
    for (const std::string &key : { action, std::string("*") }) {
        auto found = m_faults.find(key);
        if (found == m_faults.end())
            continue;
        Fault fault = found->second;
        // The copy is taken before the decrement. With remaining 2, the first call leaves 1 and
        // the second erases the entry, so two requests see the fault; -1 is never counted down.
        if (found->second.remaining > 0 && --found->second.remaining == 0)
            m_faults.erase(found);
        return fault;
    }
    return Fault();
}

Json FaultInjector::Describe()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Json all = Json::object();
    for (const auto &entry : m_faults) {
        const Fault &fault = entry.second;
        Json item = Json::object();
        item["delay"] = fault.delayMs;
        // Refuse is reported as "code", the word Parse reads for it.
        const char *kind = fault.kind == Fault::Kind::Refuse ? "code"
            : fault.kind == Fault::Kind::Close               ? "close"
            : fault.kind == Fault::Kind::Malformed           ? "malformed"
                                                             : "none";
        item["kind"] = kind;
        item["code"] = fault.code;
        item["message"] = fault.message;
        item["remaining"] = fault.remaining;
        all[entry.first] = item;
    }
    return all;
}
