#!/usr/bin/env python3
"""Generates the kernel-interface request layer from the request table.

Outputs (under --out-dir):
  qozr9_driver_codegen/request_records.h   packed records, codes and layout table (both sides)
  qozr9_driver_codegen/request_table.cpp   the layout table and the code lookup
  qozr9_driver_codegen/interfaces.h        the five user-side request interfaces
  qozr9_driver_codegen/interface_proxy_requests.h/.cpp  the requests sent through a transport
  qozr9_driver_codegen/stub_interface_proxies.h/.cpp    do-nothing groups for simulated modules
  qozr9_driver_codegen/request_handlers.h  kernel decoding, size checks, routing and operation levels
  qozr9_driver_codegen/interface_qozr9.h/.cpp  tInterface_qozr9, the driver's device interface
"""
import argparse
import json
import os
import sys

SCALAR_SIZES = {"u8": 1, "u32": 4, "u64": 8}
STD_TYPES = {"u8": "std::uint8_t", "u32": "std::uint32_t", "u64": "std::uint64_t", "i32": "std::int32_t"}
INTERFACE_ORDER = ["qozr9", "switch", "arm", "deviceWindow", "storageMap"]
GROUP_ENUM = {"qozr9": "qozr9", "switch": "switchGroup", "arm": "arm", "deviceWindow": "deviceWindow",
              "storageMap": "storageMap"}


class TableError(Exception):
    pass


def fail(msg):
    raise TableError(msg)


def cap(name):
    return name[0].upper() + name[1:]


def align(value, alignment):
    return (value + alignment - 1) // alignment * alignment


class Field:
    def __init__(self, name, ctype, size, kind, direction="", length=""):
        self.name, self.ctype, self.size, self.kind = name, ctype, size, kind
        self.direction, self.length = direction, length
        self.offset = None


def record_fields(arg):
    """Wire fields of one argument."""
    t = arg["type"]
    if t == "name":
        return [Field("nameAddress", "u64", 8, "nameAddress"), Field("nameLength", "u64", 8, "nameLength")]
    if t == "buffer":
        direction = arg.get("direction")
        if direction not in ("in", "out"):
            fail("buffer %s needs direction in or out" % arg["name"])
        if not arg.get("length"):
            fail("buffer %s needs a length rule" % arg["name"])
        return [Field(arg.get("kernelName", arg["name"] + "Address"), "u64", 8, "buffer", direction, arg["length"])]
    if t in SCALAR_SIZES:
        return [Field(arg["name"], t, SCALAR_SIZES[t], "inout" if arg.get("inout") else "scalar")]
    fail("unknown argument type %r" % t)


def lay_out(fields):
    """Natural alignment, then the i32 status, size rounded to the widest member."""
    offset, widest, out, pad = 0, 4, [], 0
    for f in fields:
        start = align(offset, f.size)
        if start != offset:
            out.append(Field("reserved%d" % pad, "pad", start - offset, "padding"))
            out[-1].offset = offset
            pad += 1
        f.offset = start
        out.append(f)
        offset = start + f.size
        widest = max(widest, f.size)
    start = align(offset, 4)
    if start != offset:
        p = Field("reserved%d" % pad, "pad", start - offset, "padding")
        p.offset = offset
        out.append(p)
        pad += 1
    st = Field("status", "i32", 4, "status")
    st.offset = start
    out.append(st)
    offset = start + 4
    size = align(offset, widest)
    if size != offset:
        p = Field("reserved%d" % pad, "pad", size - offset, "padding")
        p.offset = offset
        out.append(p)
    return out, size


class Request:
    def __init__(self, raw, levels, interfaces):
        try:
            self.code = int(raw["code"], 16)
            self.name = raw["name"]
            self.interface = raw["interface"]
            self.level_name = raw["level"]
            self.args = raw["args"]
        except KeyError as e:
            fail("request %r lacks %s" % (raw.get("name"), e))
        if self.interface not in interfaces:
            fail("%s: unknown interface %s" % (self.name, self.interface))
        if self.level_name not in levels:
            fail("%s: unknown level %s" % (self.name, self.level_name))
        self.level = levels[self.level_name]
        device_type = int(interfaces[self.interface]["deviceType"], 16)
        if self.code >> 16 != device_type or self.code & 3:
            fail("%s: code 0x%08X does not fit device type 0x%04X with buffered any-access" %
                 (self.name, self.code, device_type))
        self.result = raw.get("result")
        self.kernel = raw.get("kernel", {"operation": self.name})
        wire = []
        for a in self.args:
            wire += record_fields(a)
        names = [f.name for f in wire]
        if len(set(names)) != len(names):
            fail("%s: duplicate field names" % self.name)
        self.input, self.input_size = lay_out(wire)
        out = []
        if self.result:
            if self.result["type"] not in SCALAR_SIZES:
                fail("%s: result must be u8, u32 or u64" % self.name)
            out.append(Field(self.result["name"], self.result["type"], SCALAR_SIZES[self.result["type"]], "result"))
        self.output, self.output_size = lay_out(out)
        if self.name.lower() in ("status",):
            fail("reserved name")

    # user side
    def user_params(self):
        params = []
        for a in self.args:
            t = a["type"]
            if t == "name":
                params += ["const char* name", "std::uint64_t nameLength"]
            elif t == "buffer":
                params.append("%s %s" % (a["cpp"], a["name"]))
            elif a.get("inout"):
                params.append("%s& %s" % (STD_TYPES[t], a["name"]))
            else:
                params.append("%s %s" % (a.get("cpp", STD_TYPES[t]), a["name"]))
        params.append("nQOAPALS100::tStatus& status")
        return params

    def user_return(self):
        if not self.result:
            return "void"
        return "bool" if self.result["type"] == "u8" else STD_TYPES[self.result["type"]]

    def struct(self, side):
        return "t%s%s" % (cap(self.name), side)


def load(path):
    with open(path, encoding="utf-8") as f:
        table = json.load(f)
    levels = table["levels"]
    interfaces = table["interfaces"]
    for name in INTERFACE_ORDER:
        if name not in interfaces:
            fail("interface %s missing" % name)
    reqs = [Request(r, levels, interfaces) for r in table["requests"]]
    codes = [r.code for r in reqs]
    if len(set(codes)) != len(codes):
        fail("duplicate request codes")
    if len({r.name for r in reqs}) != len(reqs):
        fail("duplicate request names")
    reqs.sort(key=lambda r: r.code)
    return table, reqs


HEADER = "// Generated by tools/gen_requests.py from src/qozr9_driver_codegen/requests.json. Do not edit.\n"


def gen_records(reqs):
    o = [HEADER, "#pragma once\n",
         "#include <bit>\n#include <cstddef>\n#include <cstdint>\n\n",
         "namespace qozr9_driver_codegen {\n\n",
         "static_assert(std::endian::native == std::endian::little, \"request records are little-endian\");\n\n",
         "enum class tInterfaceGroup : std::uint8_t { qozr9, switchGroup, arm, deviceWindow, storageMap };\n\n",
         "enum class tFieldKind : std::uint8_t { scalar, inout, nameAddress, nameLength, buffer, status, result, padding };\n\n",
         "enum class tBulkDirection : std::uint8_t { none, toDriver, fromDriver };\n\n",
         "struct tFieldLayout {\n  const char* name;\n  std::uint32_t offset;\n  std::uint32_t size;\n"
         "  tFieldKind kind;\n  tBulkDirection direction;\n  const char* lengthRule;  // bytes of caller memory behind a buffer address\n};\n\n",
         "struct tRequestInfo {\n  std::uint32_t code;\n  const char* name;\n  tInterfaceGroup group;\n"
         "  std::uint32_t inputSize;\n  std::uint32_t outputSize;\n  std::uint32_t minimumSetupLevel;  // 0: any level\n"
         "  const tFieldLayout* inputFields;\n  std::uint32_t inputFieldCount;\n"
         "  const tFieldLayout* outputFields;\n  std::uint32_t outputFieldCount;\n};\n\n",
         "inline constexpr std::size_t kRequestCount = %d;\n" % len(reqs),
         "extern const tRequestInfo kRequests[kRequestCount];\n\n",
         "// The request with that code, or null.\nconst tRequestInfo* findRequest(std::uint32_t code) noexcept;\n\n",
         "enum class tRequestCode : std::uint32_t {\n"]
    for r in reqs:
        o.append("  %s = 0x%08Xu,\n" % (r.name, r.code))
    o.append("};\n\n#pragma pack(push, 1)\n")
    for r in reqs:
        for side, fields, size in (("Input", r.input, r.input_size), ("Output", r.output, r.output_size)):
            s = r.struct(side)
            o.append("struct %s {\n" % s)
            for f in fields:
                if f.kind == "padding":
                    o.append("  std::uint8_t %s[%d];\n" % (f.name, f.size))
                else:
                    o.append("  %s %s;\n" % (STD_TYPES[f.ctype], f.name))
            o.append("};\n")
            o.append("static_assert(sizeof(%s) == %d);\n" % (s, size))
            for f in fields:
                if f.kind != "padding":
                    o.append("static_assert(offsetof(%s, %s) == %d);\n" % (s, f.name, f.offset))
            o.append("\n")
    o.append("#pragma pack(pop)\n\n}  // namespace qozr9_driver_codegen\n")
    return "".join(o)


def gen_table(reqs):
    kinds = {"scalar": "scalar", "inout": "inout", "nameAddress": "nameAddress", "nameLength": "nameLength",
             "buffer": "buffer", "status": "status", "result": "result", "padding": "padding"}
    dirs = {"": "none", "in": "toDriver", "out": "fromDriver"}
    o = [HEADER, "#include \"qozr9_driver_codegen/request_records.h\"\n\n", "namespace qozr9_driver_codegen {\nnamespace {\n\n"]
    for r in reqs:
        for side, fields in (("Input", r.input), ("Output", r.output)):
            o.append("constexpr tFieldLayout k%s%sFields[] = {\n" % (cap(r.name), side))
            for f in fields:
                o.append("    {\"%s\", %d, %d, tFieldKind::%s, tBulkDirection::%s, %s},\n" % (
                    f.name, f.offset, f.size, kinds[f.kind], dirs[f.direction],
                    "\"%s\"" % f.length if f.length else "nullptr"))
            o.append("};\n")
    o.append("\n}  // namespace\n\nconst tRequestInfo kRequests[kRequestCount] = {\n")
    for r in reqs:
        c = cap(r.name)
        o.append("    {0x%08Xu, \"%s\", tInterfaceGroup::%s, %d, %d, %d, k%sInputFields, %d, k%sOutputFields, %d},\n" % (
            r.code, r.name, GROUP_ENUM[r.interface], r.input_size, r.output_size, r.level,
            c, len(r.input), c, len(r.output)))
    o.append("};\n\n")
    o.append("const tRequestInfo* findRequest(std::uint32_t code) noexcept {\n  switch (code) {\n")
    for i, r in enumerate(reqs):
        o.append("    case 0x%08Xu: return &kRequests[%d];\n" % (r.code, i))
    o.append("    default: return nullptr;\n  }\n}\n\n}  // namespace qozr9_driver_codegen\n")
    return "".join(o)


def gen_interfaces(table, reqs):
    o = [HEADER, "#pragma once\n", "#include <cstdint>\n\n#include \"qoapal/interface_proxy.h\"\n\n",
         "namespace qozr9 {\n\n"]
    order = ["switch", "arm", "deviceWindow", "storageMap", "qozr9"]
    for name in order:
        bases = table["interfaces"][name]["bases"]
        base_list = ", ".join("public virtual iInterfaceProxy_%s" % b for b in bases) if bases else \
            "public virtual nQOAPAL000::iInterfaceProxy"
        o.append("class iInterfaceProxy_%s : %s {\n public:\n" % (name, base_list))
        for r in (x for x in reqs if x.interface == name):
            o.append("  // 0x%08X\n" % r.code)
            o.append("  virtual %s %s(%s) = 0;\n" % (r.user_return(), r.name, ", ".join(r.user_params())))
        o.append("};\n\n")
    o.append("}  // namespace qozr9\n")
    return "".join(o)


def param_names(r):
    names = []
    for a in r.args:
        if a["type"] == "name":
            names += ["name", "nameLength"]
        else:
            names.append(a["name"])
    return names


def gen_proxy(reqs):
    h = [HEADER, "#pragma once\n", "#include \"qozr9_driver_codegen/interfaces.h\"\n\n", "namespace qozr9 {\n\n",
         "// Every request of the five interfaces, sent through the transport's ioctl. The transport itself\n"
         "// (the platform operations) comes from the class that completes this one.\n",
         "class tInterfaceProxyRequests_qozr9 : public virtual iInterfaceProxy_qozr9 {\n public:\n"]
    c = [HEADER, "#include \"qozr9_driver_codegen/interface_proxy_requests.h\"\n\n",
         "#include <cstring>\n\n#include \"qozr9_driver_codegen/request_records.h\"\n"
         "#include \"qozr9_driver_codegen/request_transport.h\"\n\n",
         "namespace qozr9 {\n\nnamespace rec = qozr9_driver_codegen;\n\n"]
    for r in reqs:
        ret = r.user_return()
        params = ", ".join(r.user_params())
        h.append("  %s %s(%s) override;\n" % (ret, r.name, params))
        zero = {"void": "", "bool": " false", "std::uint32_t": " 0", "std::uint64_t": " 0"}[ret]
        c.append("%s tInterfaceProxyRequests_qozr9::%s(%s) {\n" % (ret, r.name, params))
        c.append("  if (rec::callerCode(status) < 0) return%s;\n" % zero)
        c.append("  rec::%s input;\n  std::memset(&input, 0, sizeof input);\n" % r.struct("Input"))
        for a in r.args:
            t = a["type"]
            if t == "name":
                c.append("  input.nameAddress = rec::addressOf(name);\n  input.nameLength = nameLength;\n")
            elif t == "buffer":
                c.append("  input.%s = rec::addressOf(%s);\n" % (a.get("kernelName", a["name"] + "Address"), a["name"]))
            elif t == "u8":
                c.append("  input.%s = static_cast<std::uint8_t>(%s ? 1 : 0);\n" % (a["name"], a["name"])
                         if a.get("cpp") == "bool" else "  input.%s = %s;\n" % (a["name"], a["name"]))
            else:
                c.append("  input.%s = %s;\n" % (a["name"], a["name"]))
        c.append("  input.status = rec::callerCode(status);\n")
        c.append("  rec::%s output;\n  std::memset(&output, 0, sizeof output);\n  output.status = input.status;\n" %
                 r.struct("Output"))
        c.append("  if (!rec::sendRequest(*this, 0x%08Xu, &input, sizeof input, &output, sizeof output, status))"
                 " return%s;\n" % (r.code, zero))
        for a in r.args:
            if a.get("inout"):
                c.append("  %s = output.%s;\n" % (a["name"], r.result["name"]))
        c.append("  rec::mergeDriverStatus(output.status, status);\n")
        if r.result:
            if ret == "bool":
                c.append("  return output.%s != 0;\n" % r.result["name"])
            else:
                c.append("  return output.%s;\n" % r.result["name"])
        c.append("}\n\n")
    h.append("};\n\n}  // namespace qozr9\n")
    c.append("}  // namespace qozr9\n")
    return "".join(h), "".join(c)


def gen_stubs(reqs):
    h = [HEADER, "#pragma once\n", "#include \"qozr9_driver_codegen/interfaces.h\"\n\n",
         "namespace qozr9_driver_codegen {\n\n",
         "// Groups whose requests succeed without effect: results 0 or false, the status and every caller\n"
         "// buffer untouched. Simulated modules derive from them and override what they model.\n\n"]
    c = [HEADER, "#include \"qozr9_driver_codegen/stub_interface_proxies.h\"\n\n", "namespace qozr9_driver_codegen {\n\n"]
    for name in INTERFACE_ORDER:
        cls = "tStubInterfaceProxy_%s" % name
        h.append("class %s : public virtual qozr9::iInterfaceProxy_%s {\n public:\n" % (cls, name))
        for r in (x for x in reqs if x.interface == name):
            ret = r.user_return()
            h.append("  %s %s(%s) override;\n" % (ret, r.name, ", ".join(r.user_params())))
            unnamed = []
            for p in r.user_params():
                unnamed.append(p.rsplit(" ", 1)[0])
            zero = {"void": "", "bool": " false", "std::uint32_t": " 0", "std::uint64_t": " 0"}[ret]
            c.append("%s %s::%s(%s) { return%s; }\n" % (ret, cls, r.name, ", ".join(unnamed), zero))
        h.append("};\n\n")
        c.append("\n")
    h.append("}  // namespace qozr9_driver_codegen\n")
    c.append("}  // namespace qozr9_driver_codegen\n")
    return "".join(h), "".join(c)


def kernel_ops(reqs):
    """Kernel operations per interface, in code order; several codes may share one operation."""
    ops = {}
    for r in reqs:
        op = r.kernel["operation"]
        if "fixed" in r.kernel:
            continue
        params = []
        for f in r.input:
            if f.kind in ("padding", "status"):
                continue
            if f.kind == "inout":
                params.append(("%s&" % STD_TYPES[f.ctype], f.name))
            else:
                params.append((STD_TYPES[f.ctype], f.name))
        ret = STD_TYPES[r.result["type"]] if r.result and not r.result.get("from") else "void"
        if op in ops:
            fail("kernel operation %s defined twice" % op)
        ops[op] = (r.interface, r.code, params, ret)
    for r in reqs:
        if "fixed" in r.kernel:
            op = r.kernel["operation"]
            if op not in ops:
                fail("%s: shared operation %s has no full form" % (r.name, op))
            names = [p[1] for p in ops[op][2]]
            if sorted(names) != sorted(r.kernel["fixed"].keys()):
                fail("%s: fixed arguments do not match %s" % (r.name, op))
    return ops


def gen_routing(reqs):
    """requestIndex: the position of a code in kRequests (code order), or -1; range tests and one
    dense switch per device type, so the decision takes constant time."""
    by_type = {}
    for r in reqs:
        by_type.setdefault(r.code >> 16, []).append(r)
    index = {r.code: i for i, r in enumerate(reqs)}
    o = ["// The position of the request with that code in code order, or -1 when no request has it.\n",
         "constexpr int requestIndex(std::uint32_t code) noexcept {\n  if ((code & 3u) != 0) return -1;\n"
         "  switch (code >> 16) {\n"]
    for dtype in sorted(by_type):
        rs = by_type[dtype]
        base = min(r.code for r in rs)
        top = max(r.code for r in rs)
        o.append("    case 0x%04Xu:\n      if (code < 0x%08Xu || code > 0x%08Xu) return -1;\n"
                 "      switch ((code - 0x%08Xu) >> 2) {\n" % (dtype, base, top, base))
        for r in rs:
            o.append("        case %du: return %d;\n" % ((r.code - base) >> 2, index[r.code]))
        o.append("        default: return -1;\n      }\n")
    o.append("    default: return -1;\n  }\n}\n\n")
    return "".join(o)


KERNEL_HANDLER_PARAMS = ("nQOAPAL000::tRequest& request, const void* input, std::uint64_t inputLength, void* output,\n"
                         "      std::uint64_t outputLength, nQOAPALS100::tStatus& completion")


def gen_kernel_interface(reqs):
    h = [HEADER, "#pragma once\n",
         "// The module's device interface in the driver: routes each of the interface requests to its handler,\n"
         "// which checks the record sizes, seeds the status with the caller's code and calls the device's\n"
         "// operation. Every other code goes to the platform's default (the device's deviceControl).\n\n",
         "#include <cstdint>\n\n#include \"qoapal/kernel/device_core.h\"\n"
         "#include \"qozr9_driver_codegen/request_handlers.h\"\n\n",
         "namespace qozr9_driver_codegen {\n\n",
         "// What the module device does behind the requests.\n"
         "using tDeviceOperations = iRequestHandler<nQOAPAL000::tRequest>;\n\n",
         "class tInterface_qozr9 : public nQOAPAL000::tInterface {\n public:\n"
         "  tInterface_qozr9(nQOAPAL000::tDeviceCore* device, tDeviceOperations& operations, const GUID& classGuid) noexcept;\n"
         "  ~tInterface_qozr9() override;\n\n"
         "  std::uint64_t dispatch(nQOAPAL000::tRequest& request, std::uint32_t code, void* input, std::uint64_t inputLength,\n"
         "                         void* output, std::uint64_t outputLength, nQOAPALS100::tStatus& completion) override;\n\n"
         "  // One handler per request, named after it; each answers the bytes written.\n"]
    c = [HEADER, "#include \"qozr9_driver_codegen/interface_qozr9.h\"\n\n", "namespace qozr9_driver_codegen {\n\n",
         "namespace {\n\nusing tHandler = std::uint64_t (tInterface_qozr9::*)(nQOAPAL000::tRequest&, const void*, std::uint64_t,\n"
         "                                                     void*, std::uint64_t, nQOAPALS100::tStatus&);\n\n"
         "// In code order, as requestIndex counts.\nconstexpr tHandler kHandlers[kRequestCount] = {\n"]
    for r in reqs:
        h.append("  std::uint64_t %s(%s);  // 0x%08X\n" % (r.name, KERNEL_HANDLER_PARAMS, r.code))
        c.append("    &tInterface_qozr9::%s,\n" % r.name)
    h.append("\n private:\n  tDeviceOperations* operations_;\n};\n\n}  // namespace qozr9_driver_codegen\n")
    c.append("};\n\n}  // namespace\n\n")
    c.append("tInterface_qozr9::tInterface_qozr9(nQOAPAL000::tDeviceCore* device, tDeviceOperations& operations,\n"
             "                                   const GUID& classGuid) noexcept\n"
             "    : nQOAPAL000::tInterface(device, classGuid), operations_(&operations) {}\n\n"
             "tInterface_qozr9::~tInterface_qozr9() = default;\n\n")
    c.append("std::uint64_t tInterface_qozr9::dispatch(nQOAPAL000::tRequest& request, std::uint32_t code, void* input,\n"
             "                                         std::uint64_t inputLength, void* output, std::uint64_t outputLength,\n"
             "                                         nQOAPALS100::tStatus& completion) {\n"
             "  const int index = requestIndex(code);\n"
             "  if (index < 0) return nQOAPAL000::tInterface::dispatch(request, code, input, inputLength, output, outputLength, completion);\n"
             "  return (this->*kHandlers[index])(request, input, inputLength, output, outputLength, completion);\n}\n\n")
    for r in reqs:
        c.append("std::uint64_t tInterface_qozr9::%s(%s) {\n" % (r.name, KERNEL_HANDLER_PARAMS))
        c.append("  return detail::handle_%s(*operations_, request, input, inputLength, output, outputLength, completion);\n}\n\n" % r.name)
    c.append("}  // namespace qozr9_driver_codegen\n")
    return "".join(h), "".join(c)


def gen_handlers(reqs):
    ops = kernel_ops(reqs)
    o = [HEADER, "#pragma once\n",
         "// Kernel side: exact size checks, decoding and routing of the interface requests. No exceptions,\n"
         "// no allocation; outcomes travel in band as the output record's status code.\n\n",
         "#include <cstdint>\n#include <cstring>\n\n#include \"qozr9_driver_codegen/request_records.h\"\n"
         "#include \"qozr9_driver_codegen/kernel_status.h\"\n\n",
         "namespace qozr9_driver_codegen {\n\n"]
    o.append(gen_routing(reqs))
    o.append("// The setup level each operation requires (0: any level).\nnamespace operation_level {\n")
    levels = {}
    for r in reqs:
        op = r.kernel["operation"]
        if op in levels and levels[op] != r.level:
            fail("%s: operation %s required at two levels" % (r.name, op))
        levels[op] = r.level
    for op, level in sorted(levels.items()):
        o.append("inline constexpr std::uint32_t %s = %d;\n" % (op, level))
    o.append("}  // namespace operation_level\n\n")
    for name in INTERFACE_ORDER:
        o.append("// Operations behind the %s group; the driver implements them. Names and buffers stay\n"
                 "// addresses in the requesting process.\n" % name)
        o.append("template <class tRequest>\nclass iRequestHandler_%s {\n public:\n  virtual ~iRequestHandler_%s() = default;\n" % (name, name))
        for op, (iface, code, params, ret) in sorted(ops.items(), key=lambda kv: kv[1][1]):
            if iface != name:
                continue
            ps = ["tRequest& request"] + ["%s %s" % p for p in params] + ["nQOAPALS100::tStatus& status"]
            o.append("  virtual %s %s(%s) = 0;\n" % (ret, op, ", ".join(ps)))
        o.append("};\n\n")
    o.append("template <class tRequest>\nclass iRequestHandler : public iRequestHandler_qozr9<tRequest>,\n"
             "                        public iRequestHandler_switch<tRequest>,\n"
             "                        public iRequestHandler_arm<tRequest>,\n"
             "                        public iRequestHandler_deviceWindow<tRequest>,\n"
             "                        public iRequestHandler_storageMap<tRequest> {\n public:\n"
             "  // Codes without a request of their own; returns the bytes written.\n"
             "  virtual std::uint64_t deviceControl(tRequest& request, std::uint32_t code, const void* input,\n"
             "                                      std::uint64_t inputLength, void* output, std::uint64_t outputLength,\n"
             "                                      nQOAPALS100::tStatus& completion) = 0;\n};\n\n")
    o.append("// Answers every operation and every other code with -52002 (not supported); the driver derives\n"
             "// from it and overrides what it serves.\n")
    o.append("template <class tRequest>\nclass tUnsupportedRequestHandler : public iRequestHandler<tRequest> {\n public:\n")
    for op, (iface, code, params, ret) in sorted(ops.items(), key=lambda kv: kv[1][1]):
        ps = ["tRequest&"] + ["%s" % p[0] for p in params] + ["nQOAPALS100::tStatus& status"]
        o.append("  %s %s(%s) override {\n    refuseUnsupported(status);\n%s  }\n" % (
            ret, op, ", ".join(ps), "    return 0;\n" if ret != "void" else ""))
    o.append("  std::uint64_t deviceControl(tRequest&, std::uint32_t, const void*, std::uint64_t, void*, std::uint64_t,\n"
             "                              nQOAPALS100::tStatus& completion) override {\n"
             "    refuseUnsupported(completion);\n    return 0;\n  }\n};\n\n")
    o.append("// Hands every register-map and device-window operation to tBase::forwardNamed, which runs the\n"
             "// device's guard and then calls the operation on the handler of the named registries.\n"
             "template <class tRequest, class tBase>\nclass tNamedOperationsForwarder : public tBase {\n public:\n"
             "  using tBase::tBase;\n")
    for op, (iface, code, params, ret) in sorted(ops.items(), key=lambda kv: kv[1][1]):
        if iface not in ("arm", "deviceWindow"):
            continue
        ps = ["tRequest& request"] + ["%s %s" % p for p in params] + ["nQOAPALS100::tStatus& status"]
        args = ", ".join(["request"] + [p[1] for p in params] + ["status"])
        o.append("  %s %s(%s) override {\n    return this->template forwardNamed<%s>(request, status,\n"
                 "        [&](iRequestHandler<tRequest>& named) { return named.%s(%s); });\n  }\n" % (
                     ret, op, ", ".join(ps), ret, op, args))
    o.append("};\n\n")
    o.append("namespace detail {\n\n")
    for r in reqs:
        op = r.kernel["operation"]
        iface, _, params, ret = ops[op]
        o.append("template <class tRequest>\nstd::uint64_t handle_%s(iRequestHandler<tRequest>& handler, tRequest& request,\n"
                 "    const void* inputBuffer, std::uint64_t inputLength, void* outputBuffer, std::uint64_t outputLength,\n"
                 "    nQOAPALS100::tStatus& completion) {\n" % r.name)
        o.append("  if (!sizesMatch(inputLength, sizeof(%s), outputLength, sizeof(%s), completion)) return 0;\n" %
                 (r.struct("Input"), r.struct("Output")))
        o.append("  %s input;\n  std::memcpy(&input, inputBuffer, sizeof input);  // read everything before writing\n" % r.struct("Input"))
        o.append("  %s output;\n  std::memset(&output, 0, sizeof output);\n" % r.struct("Output"))
        o.append("  nQOAPALS100::tStatus status;\n  seedStatus(status, input.status);\n")
        if "fixed" in r.kernel:
            args = [r.kernel["fixed"][p[1]] for p in params]
        else:
            args = []
            for f in r.input:
                if f.kind in ("padding", "status"):
                    continue
                if f.kind == "inout":
                    o.append("  output.%s = input.%s;\n" % (r.result["name"], f.name))
                    args.append("output.%s" % r.result["name"])
                else:
                    args.append("input.%s" % f.name)
        call = "static_cast<iRequestHandler_%s<tRequest>&>(handler).%s(%s)" % (
            iface, op, ", ".join(["request"] + args + ["status"]))
        if ret != "void":
            if r.result["type"] == "u8":
                o.append("  output.%s = static_cast<std::uint8_t>(%s ? 1 : 0);\n" % (r.result["name"], call))
            else:
                o.append("  output.%s = %s;\n" % (r.result["name"], call))
        else:
            o.append("  %s;\n" % call)
        o.append("  output.status = statusCode(status);\n  std::memcpy(outputBuffer, &output, sizeof output);\n"
                 "  return sizeof output;\n}\n\n")
    o.append("}  // namespace detail\n\n")
    o.append("// Routes one request; codes without a request go to the handler's deviceControl. Returns the\n"
             "// bytes written to the output.\n")
    o.append("template <class tRequest>\nstd::uint64_t dispatchRequest(iRequestHandler<tRequest>& handler, tRequest& request,\n"
             "    std::uint32_t code, const void* input, std::uint64_t inputLength, void* output,\n"
             "    std::uint64_t outputLength, nQOAPALS100::tStatus& completion) {\n  switch (requestIndex(code)) {\n")
    for i, r in enumerate(reqs):
        o.append("    case %d: return detail::handle_%s(handler, request, input, inputLength, output, outputLength, completion);\n"
                 % (i, r.name))
    o.append("    default: break;\n  }\n"
             "  return handler.deviceControl(request, code, input, inputLength, output, outputLength, completion);\n}\n\n")
    o.append("}  // namespace qozr9_driver_codegen\n")
    return "".join(o)


def write(out_dir, rel, text):
    path = os.path.join(out_dir, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    old = None
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            old = f.read()
    if old != text:
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out-dir", required=True)
    ap.add_argument("table")
    args = ap.parse_args()
    try:
        table, reqs = load(args.table)
        files = {
            "qozr9_driver_codegen/request_records.h": gen_records(reqs),
            "qozr9_driver_codegen/request_table.cpp": gen_table(reqs),
            "qozr9_driver_codegen/interfaces.h": gen_interfaces(table, reqs),
            "qozr9_driver_codegen/request_handlers.h": gen_handlers(reqs),
        }
        files["qozr9_driver_codegen/interface_proxy_requests.h"], files["qozr9_driver_codegen/interface_proxy_requests.cpp"] = gen_proxy(reqs)
        files["qozr9_driver_codegen/stub_interface_proxies.h"], files["qozr9_driver_codegen/stub_interface_proxies.cpp"] = gen_stubs(reqs)
        files["qozr9_driver_codegen/interface_qozr9.h"], files["qozr9_driver_codegen/interface_qozr9.cpp"] = gen_kernel_interface(reqs)
    except (TableError, KeyError, ValueError) as e:
        print("gen_requests.py: %s: %s" % (args.table, e), file=sys.stderr)
        return 1
    for rel, text in files.items():
        write(args.out_dir, rel, text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
