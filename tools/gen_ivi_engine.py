#!/usr/bin/env python3
"""Generates the IVI engine binding and the engine stand-in's interface from one list.

  --target binding  ivi_binding.cpp (binding functions), engine_table.cpp (entry table, names,
                    resolution order), hxivi/IviWrapperInterface.h, hxivi/IviWrapper.h,
                    IviWrapper.cpp (the facade), binding_calls.cpp (every binding function called
                    with zero arguments, for the loader's tests)
  --target engine   ivi.h (IVI-C types and prototypes), ivi_unsupported.cpp (the stand-in's
                    default answers), ivi.map, ivi_missing_required.map, ivi_required_only.map

The list (src/hxivi/engine_functions.txt) is checked first: 238 functions, 163 required and 75
optional, each named once, facade slots 2 to 233 in order, groups consistent with the kinds.
"""
import argparse
import os
import re
import sys

FUNCTION_COUNT = 238
REQUIRED_COUNT = 163
OPTIONAL_COUNT = 75
STANDIN_OPTIONAL_COUNT = 7
# The required name the "missing required" engine variant leaves out (the last one resolved, so
# every name before it resolves first).
MISSING_REQUIRED = "Ivi_ValidateAttribute"

KINDS = {"F", "FN", "FR", "FNR", "P", "-"}
GROUPS = {"status", "query", "avail", "specific", "special", "dispose", "hook", "message"}
RESULTS = {"ViStatus", "ViBoolean", "ViSession", "ViReal64*", "void"}

SCALAR_TYPES = {
    "ViSession": "u32", "ViAttr": "u32", "ViStatus": "i32", "ViInt32": "i32", "ViInt64": "i64",
    "ViReal64": "f64", "ViBoolean": "u16", "ViUInt64": "u64",
}
POINTER_TYPES = {"ViConstString", "ViChar*", "ViAddr", "ViAddr*", "ViInt32*", "ViInt64*", "ViReal64*",
                 "ViBoolean*", "ViSession*", "ViStatus*", "ViAttr*", "ViConstString*"}
CALLBACK_RE = re.compile(r"^(Read|Write)AttrVi(Int32|Int64|Real64|String|Boolean|Session|Addr)_CallbackPtr$")

LINE_RE = re.compile(r"^(\d+|-)\s+(\S+)\s+(\S+)\s+(\S+)\s+([A-Za-z0-9_]+)\((.*)\)\s*$")


class ListError(Exception):
    pass


class Function:
    def __init__(self, slot, kind, group, result, name, args):
        self.slot = slot
        self.kind = kind
        self.group = group
        self.result = result
        self.name = name
        self.args = args
        self.required = False
        self.index = -1

    @property
    def takes_session(self):
        return self.kind in ("F", "FR") or (self.kind == "P" and self.args and self.args[0] == "ViSession")

    @property
    def method(self):
        return self.name[4:] if self.name.startswith("Ivi_") else self.name


def width(type_name):
    if type_name in SCALAR_TYPES:
        return SCALAR_TYPES[type_name]
    if type_name in POINTER_TYPES or CALLBACK_RE.match(type_name):
        return "ptr"
    raise ListError(f"unknown argument type {type_name!r}")


def parse(path):
    functions = []
    sections = {}
    current = None
    with open(path, encoding="utf-8") as stream:
        for number, raw in enumerate(stream, 1):
            line = raw.strip()
            if not line or line.startswith("#"):
                continue
            if line.startswith("[") and line.endswith("]"):
                current = line[1:-1]
                if current in sections:
                    raise ListError(f"{path}:{number}: section [{current}] given twice")
                sections[current] = []
                continue
            if current is not None:
                sections[current].extend(line.split())
                continue
            match = LINE_RE.match(line)
            if not match:
                raise ListError(f"{path}:{number}: cannot read {line!r}")
            slot, kind, group, result, name, arg_text = match.groups()
            args = [a.strip() for a in arg_text.split(",")] if arg_text.strip() else []
            for a in args:
                width(a)
            if kind not in KINDS or group not in GROUPS or result not in RESULTS:
                raise ListError(f"{path}:{number}: bad kind, group or result in {line!r}")
            functions.append(Function(None if slot == "-" else int(slot), kind, group, result, name, args))
    return functions, sections


def check(functions, sections):
    names = [f.name for f in functions]
    if len(functions) != FUNCTION_COUNT or len(set(names)) != FUNCTION_COUNT:
        raise ListError(f"expected {FUNCTION_COUNT} distinct functions, found {len(set(names))} of {len(functions)}")
    required = sections.get("required", [])
    optional = sections.get("optional", [])
    standin = sections.get("standin", [])
    if len(required) != REQUIRED_COUNT or len(set(required)) != REQUIRED_COUNT:
        raise ListError(f"expected {REQUIRED_COUNT} distinct required names, found {len(required)}")
    if len(optional) != OPTIONAL_COUNT or len(set(optional)) != OPTIONAL_COUNT:
        raise ListError(f"expected {OPTIONAL_COUNT} distinct optional names, found {len(optional)}")
    if set(required) & set(optional) or set(required) | set(optional) != set(names):
        raise ListError("required and optional names must split the function list")
    if len(standin) != STANDIN_OPTIONAL_COUNT or not set(standin) <= set(optional):
        raise ListError(f"[standin] must name {STANDIN_OPTIONAL_COUNT} optional functions")
    if MISSING_REQUIRED not in required:
        raise ListError(f"{MISSING_REQUIRED} is not required")
    by_name = {f.name: f for f in functions}
    for f in functions:
        f.required = f.name in required
    slots = [f.slot for f in functions if f.slot is not None]
    if slots != list(range(2, 234)):
        raise ListError("facade slots must run from 2 to 233 in list order")
    for f in functions:
        if (f.slot is None) != (f.kind == "-"):
            raise ListError(f"{f.name}: a function without slot has kind '-' and no other")
        if f.kind in ("F", "FR") and (not f.args or f.args[0] != "ViSession"):
            raise ListError(f"{f.name}: a framed operation with session takes the session first")
        passes = f.kind == "P"
        if passes == (f.group in ("status", "message")):
            raise ListError(f"{f.name}: status groups are framed, the others pass through")
        if f.group == "status" and f.result != "ViStatus":
            raise ListError(f"{f.name}: status functions return ViStatus")
        if f.group in ("query", "dispose", "message") and not f.required:
            raise ListError(f"{f.name}: group {f.group} is required")
        if f.group in ("avail", "specific", "special", "hook") and f.required:
            raise ListError(f"{f.name}: group {f.group} is optional")
    counts = {}
    for f in functions:
        key = (f.group, f.required)
        counts[key] = counts.get(key, 0) + 1
    if counts.get(("status", True)) != 150 or counts.get(("status", False)) != 63:
        raise ListError(f"expected 150 required and 63 optional status functions, found {counts}")
    for i, f in enumerate(functions):
        f.index = i
    return [by_name[n] for n in required], [by_name[n] for n in optional], [by_name[n] for n in standin]


def params(types, start=0):
    return ", ".join(f"{t} a{i}" for i, t in enumerate(types, start)) or "void"


def call_args(count, start=0):
    return ", ".join(f"a{i}" for i in range(start, start + count))


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    # Unchanged outputs keep their time stamps, so nothing recompiles needlessly.
    if os.path.exists(path):
        with open(path, encoding="utf-8") as stream:
            if stream.read() == text:
                return
    with open(path, "w", encoding="utf-8") as stream:
        stream.write(text)


HEADER_PROLOGUE = """\
// IVI-C types and the engine functions, generated from the binding's list of engine functions.
#ifndef IVI_ENGINE_H
#define IVI_ENGINE_H

#include <stdint.h>

typedef int16_t ViInt16;
typedef uint16_t ViUInt16;
typedef int32_t ViInt32;
typedef uint32_t ViUInt32;
typedef int64_t ViInt64;
typedef uint64_t ViUInt64;
typedef uint16_t ViBoolean;
typedef double ViReal64;
typedef char ViChar;
typedef ViChar* ViString;
typedef const ViChar* ViConstString;
typedef ViString ViRsrc;
typedef ViInt32 ViStatus;
typedef ViUInt32 ViSession;
typedef ViUInt32 ViAttr;
typedef void* ViAddr;

#define VI_TRUE ((ViBoolean)1)
#define VI_FALSE ((ViBoolean)0)
#define VI_NULL 0
#define VI_SUCCESS ((ViStatus)0)

/* Attribute types (Ivi_GetAttributeType). */
#define IVI_VAL_INT32 1
#define IVI_VAL_INT64 2
#define IVI_VAL_REAL64 4
#define IVI_VAL_STRING 5
#define IVI_VAL_ADDR 10
#define IVI_VAL_SESSION 11
#define IVI_VAL_BOOLEAN 1000

/* Attribute flags. */
#define IVI_VAL_NOT_SUPPORTED 0x1
#define IVI_VAL_NOT_READABLE 0x2
#define IVI_VAL_NOT_WRITABLE 0x4
#define IVI_VAL_NOT_USER_READABLE 0x8
#define IVI_VAL_NOT_USER_WRITABLE 0x10
#define IVI_VAL_NEVER_CACHE 0x20
#define IVI_VAL_ALWAYS_CACHE 0x40
#define IVI_VAL_NO_DEFERRED_UPDATE 0x80
#define IVI_VAL_MULTI_CHANNEL 0x400
#define IVI_VAL_COERCEABLE_ONLY_BY_INSTR 0x800
#define IVI_VAL_USE_CALLBACKS_FOR_SIMULATION 0x4000
#define IVI_VAL_DONT_CHECK_STATUS 0x8000

/* Option flags of the attribute calls: the caller is a user (an application), not the driver. */
#define IVI_VAL_DIRECT_USER_CALL 0x1

/* Inherent attributes. */
#define IVI_ATTR_RANGE_CHECK 1050002
#define IVI_ATTR_QUERY_INSTRUMENT_STATUS 1050003
#define IVI_ATTR_CACHE 1050004
#define IVI_ATTR_SIMULATE 1050005
#define IVI_ATTR_RECORD_COERCIONS 1050006
#define IVI_ATTR_DRIVER_SETUP 1050007
#define IVI_ATTR_INTERCHANGE_CHECK 1050021
#define IVI_ATTR_CHANNEL_COUNT 1050203
#define IVI_ATTR_PRIMARY_ERROR 1050101
#define IVI_ATTR_SECONDARY_ERROR 1050102
#define IVI_ATTR_ERROR_ELABORATION 1050103
#define IVI_ATTR_SPECIFIC_DRIVER_REVISION 1050551

#if defined(IVI_ENGINE_BUILD)
#define IVI_API __attribute__((visibility("default")))
#else
#define IVI_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

"""

CALLBACK_TYPES = [("Int32", "ViInt32"), ("Int64", "ViInt64"), ("Real64", "ViReal64"), ("String", "ViConstString"),
                  ("Boolean", "ViBoolean"), ("Session", "ViSession"), ("Addr", "ViAddr")]


def header(functions):
    out = [HEADER_PROLOGUE]
    out.append("/* Attribute callbacks: (session, I/O session, channel name, attribute id, value). A string\n"
               "   read callback answers through Ivi_SetValInStringCallback. */\n")
    for suffix, value_type in CALLBACK_TYPES:
        read_value = "const ViConstString*" if suffix == "String" else f"{value_type}*"
        out.append(f"typedef ViStatus (*ReadAttrVi{suffix}_CallbackPtr)(ViSession vi, ViSession io, "
                   f"ViConstString channelName, ViAttr attributeId, {read_value} value);\n")
        out.append(f"typedef ViStatus (*WriteAttrVi{suffix}_CallbackPtr)(ViSession vi, ViSession io, "
                   f"ViConstString channelName, ViAttr attributeId, {value_type} value);\n")
    out.append("\n")
    for f in functions:
        out.append(f"IVI_API {f.result} {f.name}({', '.join(f.args) or 'void'});\n")
    out.append("\n#ifdef __cplusplus\n}\n#endif\n\n#endif\n")
    return "".join(out)


def default_answer(f):
    if f.group in ("status", "message"):
        return "return (ViStatus)0xBFFA0011;"
    if f.result == "void":
        return "return;"
    return "return 0;"


def unsupported(standin_functions):
    out = ["// Default answers of the engine stand-in (generated): every exported function answers\n",
           "// \"not supported\" (queries 0, disposals nothing) unless the stand-in defines it itself.\n",
           '#include "ivi.h"\n\n', "#pragma GCC diagnostic ignored \"-Wunused-parameter\"\n\n", 'extern "C" {\n\n']
    for f in standin_functions:
        out.append(f"__attribute__((weak)) {f.result} {f.name}({params(f.args)}) {{ {default_answer(f)} }}\n")
    out.append('\n}  // extern "C"\n')
    return "".join(out)


def version_script(names):
    body = "".join(f"    {n};\n" for n in names)
    return "{\n  global:\n" + body + "  local:\n    *;\n};\n"


def binding_answers(f):
    """(when the engine is not loaded, when the optional entry is absent) as C++ statements."""
    if f.group == "status":
        return "return status;", "return (ViStatus)0xBFFA0009;"
    if f.group == "message":
        return ("return hxivi::binding::unavailableMessage(a0, a1, status);", None)
    if f.group == "query":
        return "return 0;", None
    if f.group == "avail":
        return "return VI_FALSE;", "return VI_TRUE;"
    if f.group == "specific":
        return "return (ViSession)status;", "return 0;"
    if f.group == "special":
        return "return &hxivi::binding::zeroValue;", "return &hxivi::binding::zeroValue;"
    return "return;", "return;"


def binding(functions):
    out = ["// The binding functions (generated): each loads the engine on first use and forwards to its\n",
           "// entry point, or gives its group's answer when the engine or the entry point is missing.\n",
           '#include "ivi.h"\n#include "engine_table.h"\n#include "hxivi/IviEngineBinding.h"\n\n',
           "#pragma GCC diagnostic ignored \"-Wunused-parameter\"\n\n", 'extern "C" {\n\n']
    for f in functions:
        not_loaded, absent = binding_answers(f)
        pointer = f"{f.result} (*)({', '.join(f.args) or 'void'})"
        out.append(f"{f.result} {f.name}({params(f.args)}) {{\n")
        out.append("  const ViStatus status = hxivi::IviEngineBinding::load();\n")
        if f.group != "status" and "status" not in not_loaded:
            out.append("  (void)status;\n")
        out.append(f"  if (status != 0) {{ {not_loaded} }}\n")
        out.append(f"  const auto entry = reinterpret_cast<{pointer}>(hxivi::binding::entries[{f.index}]);\n")
        if not f.required:
            out.append(f"  if (entry == nullptr) {{ {absent} }}\n")
        call = f"entry({call_args(len(f.args))})"
        out.append(f"  {'' if f.result == 'void' else 'return '}{call};\n}}\n\n")
    out.append('}  // extern "C"\n')
    return "".join(out)


def binding_calls(functions):
    """Test support: every binding function called with zero arguments, for the answers of an
    engine that is missing or lacks the entry point (the engine itself is never reached then)."""
    out = ["// Every binding function called with zero arguments (generated, for tests).\n",
           '#include "binding_calls.h"\n\n#include <cstdint>\n#include <type_traits>\n\n#include "ivi.h"\n\n',
           "namespace hxivitest {\n\nconst BindingCall bindingCalls[kBindingCallCount] = {\n"]
    for f in functions:
        args = ", ".join(f"std::type_identity_t<{t}>{{}}" for t in f.args)
        call = f"{f.name}({args})"
        if f.result == "void":
            body = f"{call}; return 0;"
        elif f.result.endswith("*"):
            body = f"return static_cast<int64_t>(reinterpret_cast<intptr_t>({call}));"
        else:
            body = f"return static_cast<int64_t>({call});"
        required = "true" if f.required else "false"
        out.append(f'    {{"{f.name}", "{f.group}", {required}, []() -> int64_t {{ {body} }}}},\n')
    out.append("};\n\n}  // namespace hxivitest\n")
    return "".join(out)


def engine_table(functions, required, optional):
    out = ["// The engine's entry table (generated): names and resolution order of the entry points.\n",
           '#include "engine_table.h"\n\nnamespace hxivi::binding {\n\n',
           "EntryPoint entries[kFunctionCount] = {};\n\n",
           "const char* const names[kFunctionCount] = {\n"]
    out += [f'    "{f.name}",\n' for f in functions]
    out.append("};\n\nconst uint16_t requiredOrder[kRequiredCount] = {\n")
    out += [f"    {f.index},  // {f.name}\n" for f in required]
    out.append("};\n\nconst uint16_t optionalOrder[kOptionalCount] = {\n")
    out += [f"    {f.index},  // {f.name}\n" for f in optional]
    out.append("};\n\n}  // namespace hxivi::binding\n")
    return "".join(out)


def facade_params(f):
    args = f.args[1:] if f.takes_session else f.args
    types = list(args)
    text = ", ".join(f"{t} a{i}" for i, t in enumerate(types))
    if f.kind != "P":
        text = f"{text}, int32_t noThrow" if text else "int32_t noThrow"
    return types, text


def facade_ops(functions):
    return sorted((f for f in functions if f.slot is not None), key=lambda f: f.slot)


def wrapper_interface(functions):
    out = ["// The engine facade's interface (generated): slot 0 the destructor, slot 1 getSession, then one\n",
           "// operation per engine function in slot order.\n#pragma once\n\n#include <cstdint>\n\n",
           '#include "ivi.h"\n\nnamespace hxivi {\n\nclass IviWrapperInterface {\npublic:\n',
           "    virtual ~IviWrapperInterface() = default;\n",
           "    virtual uint32_t getSession() const = 0;\n"]
    for f in facade_ops(functions):
        _, text = facade_params(f)
        out.append(f"    virtual {f.result} {f.method}({text}) = 0;  // slot {f.slot}\n")
    out.append("};\n\n}  // namespace hxivi\n")
    return "".join(out)


def wrapper_header(functions):
    out = ["// The engine facade (generated): every operation calls the binding function of the same name\n",
           "// with the facade's session and applies the common frame to the status.\n#pragma once\n\n",
           '#include <string>\n\n#include "hxivi/IviWrapperInterface.h"\n\nnamespace hxivi {\n\n',
           "class IviWrapper : public IviWrapperInterface {\npublic:\n",
           "    // Helpers over a facade (written by hand, in the session and error-accessor sources).\n",
           "    static bool attributeExistsWithName(IviWrapperInterface& facade, uint32_t id, const char* name);\n",
           "    static void getAttributeStringValue(IviWrapperInterface& facade, uint32_t id, std::string& value);\n\n",
           "    explicit IviWrapper(uint32_t session) noexcept : session_(session) {}\n",
           "    IviWrapper(const IviWrapper&) = default;\n    IviWrapper& operator=(const IviWrapper&) = default;\n",
           "    ~IviWrapper() override = default;\n\n",
           "    uint32_t getSession() const override { return session_; }\n"]
    for f in facade_ops(functions):
        _, text = facade_params(f)
        out.append(f"    {f.result} {f.method}({text}) override;\n")
    out.append("\nprivate:\n    uint32_t session_;\n};\n\n}  // namespace hxivi\n")
    return "".join(out)


def wrapper_source(functions):
    out = ["// The engine facade's operations (generated). Each operation stands on its own line, which\n",
           '// its error details name with this file.\n#include "hxivi/IviWrapper.h"\n\n',
           '#include "hxivi/frame.h"\n\nnamespace hxivi {\n\n']
    for f in facade_ops(functions):
        types, text = facade_params(f)
        engine_args = (["session_"] if f.takes_session else []) + [f"a{i}" for i in range(len(types))]
        call = f"::{f.name}({', '.join(engine_args)})"
        head = f"{f.result} IviWrapper::{f.method}({text}) {{ "
        if f.kind == "P":
            body = f"{'' if f.result == 'void' else 'return '}{call}; }}"
        else:
            report = "true" if f.kind in ("F", "FN") else "false"
            body = f"return frame({call}, session_, noThrow, {report}, __FILE__, __LINE__); }}"
        out.append(head + body + "\n")
    out.append("\n}  // namespace hxivi\n")
    return "".join(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--out-dir", required=True)
    parser.add_argument("--target", choices=["binding", "engine", "check"], required=True)
    parser.add_argument("list")
    options = parser.parse_args()
    try:
        functions, sections = parse(options.list)
        required, optional, standin = check(functions, sections)
    except ListError as error:
        print(f"gen_ivi_engine: {error}", file=sys.stderr)
        return 1
    out = options.out_dir
    if options.target == "engine":
        exported = required + standin
        write(os.path.join(out, "ivi.h"), header(functions))
        write(os.path.join(out, "ivi_unsupported.cpp"), unsupported(exported))
        write(os.path.join(out, "ivi.map"), version_script([f.name for f in exported]))
        write(os.path.join(out, "ivi_missing_required.map"),
              version_script([f.name for f in exported if f.name != MISSING_REQUIRED]))
        write(os.path.join(out, "ivi_required_only.map"), version_script([f.name for f in required]))
    elif options.target == "binding":
        write(os.path.join(out, "ivi_binding.cpp"), binding(functions))
        write(os.path.join(out, "engine_table.cpp"), engine_table(functions, required, optional))
        write(os.path.join(out, "hxivi", "IviWrapperInterface.h"), wrapper_interface(functions))
        write(os.path.join(out, "hxivi", "IviWrapper.h"), wrapper_header(functions))
        write(os.path.join(out, "IviWrapper.cpp"), wrapper_source(functions))
        write(os.path.join(out, "binding_calls.cpp"), binding_calls(functions))
    return 0


if __name__ == "__main__":
    sys.exit(main())
