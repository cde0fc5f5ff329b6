#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// A small JSON value for building replies and log lines. Objects keep their
// members in insertion order, so replies read the same every time.
class Json
{
public:
    enum class Type { Null, Bool, Int, Double, String, Array, Object };

    Json() = default;
    Json(std::nullptr_t) { }
    Json(bool value)
        : m_type(Type::Bool)
        , m_bool(value)
    {
    }
    Json(int value)
        : m_type(Type::Int)
        , m_int(value)
    {
    }
    Json(long value)
        : m_type(Type::Int)
        , m_int(value)
    {
    }
    Json(long long value)
        : m_type(Type::Int)
        , m_int(value)
    {
    }
    Json(double value)
        : m_type(Type::Double)
        , m_double(value)
    {
    }
    Json(const char *value)
        : m_type(Type::String)
        , m_string(value)
    {
    }
    Json(std::string value)
        : m_type(Type::String)
        , m_string(std::move(value))
    {
    }

    static Json MakeArray();
    static Json MakeObject();

    Type type() const { return m_type; }
    // A member of an object, or null when there is none.
    const Json *Find(const std::string &name) const;
    const std::string &Text() const { return m_string; }

    // Appends to an array.
    Json &Push(Json value);
    // Sets a member of an object, replacing one of the same name.
    Json &Set(const std::string &name, Json value);

    std::string Dump() const;

    // The quoted JSON string of UTF-8 text. Invalid UTF-8 becomes U+FFFD and
    // "<", ">" and "&" are escaped, so the result can sit inside an HTML script.
    static std::string Quote(const std::string &text);

private:
    void DumpTo(std::string &out) const;

    Type m_type = Type::Null;
    bool m_bool = false;
    long long m_int = 0;
    double m_double = 0;
    std::string m_string;
    std::vector<Json> m_items;
    std::vector<std::pair<std::string, Json>> m_members;
};
