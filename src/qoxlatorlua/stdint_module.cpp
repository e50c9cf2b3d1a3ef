// 64-bit integers for the scripts. Every operation is defined for every input: numbers outside
// the target range, NaN, division by zero and the one signed overflow raise Lua errors.
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "qoxlatorlua/stdint_module.h"

namespace {

// Traits for the templates below: the C++ type, its format and parser, and kName, which is both
// the metatable's registry name and the word used in error texts.
struct U64 {
    using Value = std::uint64_t;
    static constexpr const char* kName = "u64";
    static constexpr const char* kDecimal = "%" PRIu64;
    static Value parse(const char* text, char** end) { return std::strtoull(text, end, 10); }
    // [-2^63, 2^64): negative numbers give their two's-complement pattern.
    static bool fromNumber(lua_Number n, Value& out) {
        // Negating the whole range test makes NaN fail too, since its comparisons are false. Both
        // bounds are exact doubles, and 2^64 itself is excluded.
        if (!(n >= -9223372036854775808.0 && n < 18446744073709551616.0)) return false;
        const double t = std::trunc(n);
        // Converting a negative double straight to an unsigned type is undefined, so it passes
        // through int64_t first: -2.0 gives 18446744073709551614. A value such as -0.5 truncates
        // to zero and takes the other branch.
        out = t < 0 ? static_cast<Value>(static_cast<std::int64_t>(t)) : static_cast<Value>(t);
        return true;
    }
};

struct I64 {
    using Value = std::int64_t;
    static constexpr const char* kName = "i64";
    static constexpr const char* kDecimal = "%" PRId64;
    static Value parse(const char* text, char** end) { return std::strtoll(text, end, 10); }
    static bool fromNumber(lua_Number n, Value& out) {
        // The lower bound -2^63 fits in int64_t but 2^63 does not, so only the upper comparison is
        // strict.
        if (!(n >= -9223372036854775808.0 && n < 9223372036854775808.0)) return false;
        out = static_cast<Value>(std::trunc(n));
        return true;
    }
};

// Leaves a new userdata on the stack holding the eight bytes of the value. The metatable must
// already be registered, because it gives the value its operators and lets operand recognise its
// kind.
template <class K>
void push(lua_State* L, typename K::Value value) {
    void* block = lua_newuserdata(L, sizeof value);
    std::memcpy(block, &value, sizeof value);
    luaL_getmetatable(L, K::kName);
    lua_setmetatable(L, -2);
}

template <class K>
typename K::Value fromNumber(lua_State* L, lua_Number n) {
    typename K::Value value{};
    // luaL_error does not return, so callers get a value that is in range.
    if (!K::fromNumber(n, value)) luaL_error(L, "Number %f is out of the range of a %s", n, K::kName);
    return value;
}

// Argument index: a number (truncated toward zero) or a value of the same kind.
template <class K>
typename K::Value operand(lua_State* L, int index) {
    // lua_type does not convert, so a numeric string is refused as an operand: stdint.u64(1) + '2'
    // raises the default case's error, although the constructor accepts '2'.
    switch (lua_type(L, index)) {
        case LUA_TNUMBER:
            return fromNumber<K>(L, lua_tonumber(L, index));
        case LUA_TUSERDATA: {
            typename K::Value value;
            // luaL_checkudata raises an error when the metatable is not K's, which stops u64 and
            // i64 from being mixed.
            std::memcpy(&value, luaL_checkudata(L, index, K::kName), sizeof value);
            return value;
        }
        default:
            luaL_error(L, "Can't get a %s from argument", K::kName);
            return 0;
    }
}

// Unsigned arithmetic on the patterns: modulo 2^64 for both kinds, without signed overflow.
template <class K, class Op>
int arithmetic(lua_State* L, Op op) {
    // Addition, subtraction and the low 64 bits of a product have the same bit pattern for signed
    // and unsigned values. For i64, -2^63 - 1 thus becomes the pattern of 9223372036854775807.
    const auto a = static_cast<std::uint64_t>(operand<K>(L, 1));
    const auto b = static_cast<std::uint64_t>(operand<K>(L, 2));
    push<K>(L, static_cast<typename K::Value>(op(a, b)));
    return 1;
}

template <class K>
int add(lua_State* L) { return arithmetic<K>(L, [](std::uint64_t a, std::uint64_t b) { return a + b; }); }
template <class K>
int sub(lua_State* L) { return arithmetic<K>(L, [](std::uint64_t a, std::uint64_t b) { return a - b; }); }
template <class K>
int mul(lua_State* L) { return arithmetic<K>(L, [](std::uint64_t a, std::uint64_t b) { return a * b; }); }

// Lua 5.1 passes the operand of a unary minus twice; the first is enough. Subtracting from zero as
// unsigned makes -2^63 its own negation instead of overflowing.
template <class K>
int unm(lua_State* L) {
    push<K>(L, static_cast<typename K::Value>(0u - static_cast<std::uint64_t>(operand<K>(L, 1))));
    return 1;
}

// Quotients truncate toward zero and remainders take the sign of the dividend, as in C++. So
// i64(-7) % 4 is -3, where plain Lua numbers would give 1.
template <class K>
int divide(lua_State* L, bool remainder) {
    const typename K::Value a = operand<K>(L, 1);
    const typename K::Value b = operand<K>(L, 2);
    if (b == 0) return luaL_error(L, "%s %s by zero", K::kName, remainder ? "remainder" : "division");
    if constexpr (std::is_signed_v<typename K::Value>) {
        // The quotient 2^63 does not fit in int64_t, and C++ leaves both / and % undefined for
        // this pair. It must be caught before the general expression; the remainder is
        // mathematically 0.
        if (a == std::numeric_limits<std::int64_t>::min() && b == -1) {
            if (remainder) {
                push<K>(L, 0);
                return 1;
            }
            return luaL_error(L, "i64 division overflows");
        }
    }
    push<K>(L, remainder ? a % b : a / b);
    return 1;
}
template <class K>
int div(lua_State* L) { return divide<K>(L, false); }
template <class K>
int mod(lua_State* L) { return divide<K>(L, true); }

// Lua 5.1 calls __eq only for two userdata that share the same handler, so comparing a u64 with a
// plain number or an i64 gives false without coming here.
template <class K>
int eq(lua_State* L) {
    lua_pushboolean(L, operand<K>(L, 1) == operand<K>(L, 2));
    return 1;
}
// With no __le registered, Lua 5.1 evaluates a <= b as not (b < a) through this function.
template <class K>
int lt(lua_State* L) {
    lua_pushboolean(L, operand<K>(L, 1) < operand<K>(L, 2));
    return 1;
}

// The longest results, 18446744073709551615 and -9223372036854775808, take 20 characters, which
// leaves room in the buffer for the terminator.
template <class K>
int toString(lua_State* L) {
    char text[32];
    const int n = std::snprintf(text, sizeof text, K::kDecimal, operand<K>(L, 1));
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof text) return luaL_error(L, "Failed to convert %s to string", K::kName);
    lua_pushlstring(L, text, static_cast<std::size_t>(n));
    return 1;
}

// Prints the bit pattern without prefix or padding: 255 gives "ff", and an i64 of -1 gives sixteen
// f digits.
template <class K>
int hexString(lua_State* L) {
    char text[32];
    const int n = std::snprintf(text, sizeof text, "%" PRIx64, static_cast<std::uint64_t>(operand<K>(L, 1)));
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof text) return luaL_error(L, "Failed to print hex value of %s", K::kName);
    lua_pushlstring(L, text, static_cast<std::size_t>(n));
    return 1;
}

// Any argument count other than one gives zero, so u64() and u64(1, 2) both yield 0. Strings can
// carry values above 2^53 that a Lua number would round.
template <class K>
int construct(lua_State* L) {
    typename K::Value value = 0;
    if (lua_gettop(L) == 1) {
        switch (lua_type(L, 1)) {
            case LUA_TNUMBER:
                value = fromNumber<K>(L, lua_tonumber(L, 1));
                break;
            case LUA_TSTRING: {
                const char* text = lua_tostring(L, 1);
                char* end = nullptr;
                // The parse functions set errno on overflow but do not clear it on success, so an
                // earlier ERANGE would otherwise be taken for this call's.
                errno = 0;
                value = K::parse(text, &end);
                // Nothing parsed, or a number the type cannot hold.
                if (end == text || errno == ERANGE) return luaL_error(L, "Unable to parse a number out of \"%s\"", text);
                break;
            }
            default:
                return luaL_error(L, "%s constructor arg must be a number or a string", K::kName);
        }
    }
    push<K>(L, value);
    return 1;
}

template <class K>
void registerMetatable(lua_State* L) {
    // An existing metatable is left as it is, so values made before a second opening still pass
    // the kind check.
    if (luaL_newmetatable(L, K::kName) == 0) {
        lua_pop(L, 1);
        return;
    }
    const luaL_Reg fields[] = {{"__tostring", &toString<K>}, {"__add", &add<K>}, {"__sub", &sub<K>},
                               {"__mul", &mul<K>},           {"__div", &div<K>}, {"__mod", &mod<K>},
                               {"__unm", &unm<K>},           {"__eq", &eq<K>},   {"__lt", &lt<K>},
                               {nullptr, nullptr}};
    luaL_register(L, nullptr, fields);
    // A table as __index lets scripts call value:hexstring(). The first setfield fills that table;
    // the second stores it in the metatable and pops it.
    lua_newtable(L);
    lua_pushcfunction(L, &hexString<K>);
    lua_setfield(L, -2, "hexstring");
    lua_setfield(L, -2, "__index");
    lua_pop(L, 1);
}

}  // namespace

extern "C" int luaopen_stdint(lua_State* L) {
    registerMetatable<U64>(L);
    registerMetatable<I64>(L);
    const luaL_Reg constructors[] = {{"u64", &construct<U64>}, {"i64", &construct<I64>}, {nullptr, nullptr}};
    luaL_register(L, "stdint", constructors);
    return 1;
}
