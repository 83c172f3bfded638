#!/usr/bin/env python3
"""Generates the kernel proxies, the simulated driver's request table and the
layout tests from the request tables in proxies/tables/.

    gen_requests.py TABLES_DIR list-proxies          # files that `proxies` writes
    gen_requests.py TABLES_DIR proxies OUT_DIR        # headers and sources of vq_proxies
    gen_requests.py TABLES_DIR sim OUT_FILE           # the simulator's request table
    gen_requests.py TABLES_DIR tests OUT_FILE         # the layout test cases

Every table is checked first; a broken row stops the build with its file and
line. See proxies/README.md for the table format.
"""

import os
import re
import sys
from dataclasses import dataclass, field

# type name -> (size, alignment, C++ type, field type enumerator)
BASIC_TYPES = {
    "bool": (1, 1, "bool", "kBool"),
    "int8": (1, 1, "int8_t", "kInt8"),
    "uint8": (1, 1, "uint8_t", "kUint8"),
    "int16": (2, 2, "int16_t", "kInt16"),
    "uint16": (2, 2, "uint16_t", "kUint16"),
    "int32": (4, 4, "int32_t", "kInt32"),
    "uint32": (4, 4, "uint32_t", "kUint32"),
    "int64": (8, 8, "int64_t", "kInt64"),
    "uint64": (8, 8, "uint64_t", "kUint64"),
    "ptr": (8, 8, "void*", "kPtr"),
    "fixed": (16, 8, "FixedPoint::FxpValue", "kFixed"),
    "FxpType": (4, 4, "FixedPoint::FxpType", "kFxpType"),
    "string": (32, 8, "nVQAPAL000::tBasicString", "kString"),
}
SCALARS = {"bool", "int8", "uint8", "int16", "uint16", "int32", "uint32", "int64", "uint64"}
WHOLE_COPY = {"fixed", "FxpType"}  # copied as their records, like declared records

STATUS_IN = "callerCode"
STATUS_OUT = "kernelStatus"
RESULT = "result"
STATUS_PARAM = "status"
# Names the generated code uses itself.
RESERVED = {STATUS_PARAM, "transport", "File", "Lines", "in", "out", "local", "L", "proxy", "context"}


class TableError(Exception):
    pass


@dataclass
class Record:
    name: str
    size: int
    alignment: int
    cpp: str  # C++ type used in method signatures
    header: str  # header that declares cpp, or "" for a generated opaque record
    where: str


@dataclass
class Field:
    offset: int
    type: str
    name: str
    size: int
    alignment: int
    # For a ptr field whose pointed-to bytes the table knows: the input field
    # that gives their number ("" for a constant) and the bytes per unit.
    pointee_field: str = ""
    pointee_scale: int = 0
    # For an address field the table cannot size: why (an 'unsized' line).
    unsized_reason: str = ""


@dataclass
class Param:
    name: str
    type: str
    role: str  # "in", "out", "inout", "status"
    in_field: Field = None
    out_field: Field = None


@dataclass
class Request:
    index: int
    name: str
    code: int
    inputs: list
    in_size: int
    outputs: list
    out_size: int
    where: str
    params: list = field(default_factory=list)
    result: Field = None
    line: int = 0  # the status line the method records; 0 for its own source line
    nostatus: bool = False  # no caller code, no answer, no status (a notification)


@dataclass
class Table:
    name: str
    group: int
    path: str
    requests: list = field(default_factory=list)
    explicit_params: dict = field(default_factory=dict)
    explicit_lines: dict = field(default_factory=dict)
    nostatus: set = field(default_factory=set)
    unsized: dict = field(default_factory=dict)  # (request, field) -> reason


@dataclass
class ProxyClass:
    kind: str  # "module" or "standalone"
    name: str  # suffix of tInterfaceProxy_<name>
    file_value: str
    own: str  # own request table name or ""
    interfaces: list  # every sub-interface table, kits expanded
    bases: list = None  # the interface's direct bases (kits and tables); None: the interfaces


# ---------------------------------------------------------------- parsing

ROW = re.compile(r"^\|\s*(\d+)\s*\|\s*`(\w+)`\s*\|\s*(0x[0-9A-Fa-f]{8})\s*\|(.*)\|(.*)\|\s*$")
BLOCK_SIZE = re.compile(r"^(.*)\((\d+)\)\s*$")
# ptr(<bytes>), ptr(<field>) or ptr(<field>*<bytes per unit>): the size of what the address points at
POINTEE = re.compile(r"^ptr\((?:(\d+)|([A-Za-z_]\w*)(?:\*(\d+))?)\)$")


def parse_block(text, records, where):
    match = BLOCK_SIZE.match(text.strip())
    if not match:
        raise TableError(f"{where}: block without its size in parentheses: {text.strip()!r}")
    fields = []
    if not match.group(1).strip():
        return fields, int(match.group(2))
    for part in match.group(1).split(";"):
        words = part.split()
        if len(words) != 3 or not words[0].isdigit():
            raise TableError(f"{where}: field must read 'offset type name': {part.strip()!r}")
        offset, type_name, name = int(words[0]), words[1], words[2]
        pointee_field, pointee_scale = "", 0
        pointee = POINTEE.match(type_name)
        if pointee:
            type_name = "ptr"
            if pointee.group(1):
                pointee_scale = int(pointee.group(1))
            else:
                pointee_field, pointee_scale = pointee.group(2), int(pointee.group(3) or 1)
            if pointee_scale == 0:
                raise TableError(f"{where}: {name} points at no bytes")
        if type_name in BASIC_TYPES:
            size, alignment = BASIC_TYPES[type_name][0:2]
        elif type_name in records:
            size, alignment = records[type_name].size, records[type_name].alignment
        else:
            raise TableError(f"{where}: unknown type {type_name!r} (declare records with 'record')")
        if name in RESERVED or not re.fullmatch(r"[A-Za-z_]\w*", name):
            raise TableError(f"{where}: {name!r} cannot name a field")
        fields.append(Field(offset, type_name, name, size, alignment, pointee_field, pointee_scale))
    return fields, int(match.group(2))


def check_block(fields, size, status_name, where, output):
    end = 0
    largest = 1
    names = set()
    for f in fields:
        if f.offset % f.alignment:
            raise TableError(f"{where}: {f.name} at {f.offset} is not {f.alignment}-aligned")
        if f.offset < end:
            raise TableError(f"{where}: {f.name} at {f.offset} overlaps the field before it")
        if f.name in names:
            raise TableError(f"{where}: field {f.name} appears twice in one block")
        names.add(f.name)
        end = f.offset + f.size
        largest = max(largest, f.alignment)
    for f in fields:
        if not f.pointee_scale:
            continue
        if output:
            raise TableError(f"{where}: the size of what {f.name} points at belongs in the input block")
        if f.pointee_field:
            sizes = [g for g in fields if g.name == f.pointee_field]
            if len(sizes) != 1 or sizes[0].type not in SCALARS or sizes[0].type == "bool":
                raise TableError(f"{where}: {f.name} takes its size from {f.pointee_field!r}, "
                                 "which is no integer field of this block")
    rounded = (end + largest - 1) // largest * largest
    if not end <= size <= rounded:
        raise TableError(f"{where}: block size {size} outside {end}..{rounded}")
    if status_name is None:
        if any(f.name in (STATUS_IN, STATUS_OUT) for f in fields):
            raise TableError(f"{where}: a request without status carries no {STATUS_IN} or {STATUS_OUT}")
    else:
        status = [f for f in fields if f.name == status_name]
        if len(status) != 1 or status[0].type != "int32":
            raise TableError(f"{where}: needs exactly one int32 {status_name}")
        other = STATUS_OUT if status_name == STATUS_IN else STATUS_IN
        if any(f.name == other for f in fields):
            raise TableError(f"{where}: {other} does not belong in this block")
    if output:
        for f in fields:
            if f.name == RESULT and f.offset != 0:
                raise TableError(f"{where}: result must open the output block")
    elif any(f.name == RESULT for f in fields):
        raise TableError(f"{where}: result belongs in the output block")


def merge_params(request, explicit):
    """Declaration order of the parameters. Names in both blocks (the status
    and the in/out arguments) anchor the order; between two anchors the
    arguments sent come before those returned."""
    in_seq = [STATUS_PARAM if f.name == STATUS_IN else f.name for f in request.inputs]
    out_seq = [STATUS_PARAM if f.name == STATUS_OUT else f.name for f in request.outputs if f.name != RESULT]
    in_fields = {f.name: f for f in request.inputs}
    out_fields = {f.name: f for f in request.outputs}
    shared = [n for n in in_seq if n in out_seq]
    if [n for n in out_seq if n in shared] != shared:
        raise TableError(f"{request.where}: arguments in both blocks are not in the same order")
    order = []
    i = j = 0
    for anchor in shared + [None]:
        while i < len(in_seq) and in_seq[i] != anchor:
            order.append(in_seq[i])
            i += 1
        while j < len(out_seq) and out_seq[j] != anchor:
            order.append(out_seq[j])
            j += 1
        if anchor is not None:
            order.append(anchor)
            i += 1
            j += 1
    if explicit is not None:
        if sorted(explicit) != sorted(order):
            raise TableError(f"{request.where}: 'params' must name {sorted(order)}")
        position = {n: k for k, n in enumerate(explicit)}
        for seq in (in_seq, out_seq):
            if [position[n] for n in seq] != sorted(position[n] for n in seq):
                raise TableError(f"{request.where}: 'params' order contradicts the blocks")
        order = list(explicit)
    params = []
    for name in order:
        if name == STATUS_PARAM:
            params.append(Param(STATUS_PARAM, "", "status", in_fields[STATUS_IN], out_fields[STATUS_OUT]))
            continue
        f_in, f_out = in_fields.get(name), out_fields.get(name)
        if f_in and f_out and (f_in.type != f_out.type):
            raise TableError(f"{request.where}: {name} has type {f_in.type} sent and {f_out.type} returned")
        role = "inout" if f_in and f_out else ("in" if f_in else "out")
        if role != "in" and f_out.type == "string":
            raise TableError(f"{request.where}: a string cannot be returned")
        params.append(Param(name, (f_in or f_out).type, role, f_in, f_out))
    request.params = params
    request.result = out_fields.get(RESULT)


def parse_table(path, records):
    table = None
    pending_params = {}
    with open(path) as handle:
        lines = handle.readlines()
    for number, raw in enumerate(lines, 1):
        where = f"{path}:{number}"
        line = raw.strip()
        if not line or line.startswith("#") or line.startswith("|---") or line.startswith("| #"):
            continue
        words = line.split()
        if words[0] == "interface":
            if table is not None or len(words) != 3:
                raise TableError(f"{where}: one 'interface <name> <group>' line per table")
            table = Table(words[1], int(words[2], 16), path)
            continue
        if words[0] == "record":
            # record <Name> <size> <alignment> [<C++ type> <header>]
            if len(words) not in (4, 6):
                raise TableError(f"{where}: record <Name> <size> <alignment> [<C++ type> <header>]")
            cpp, header = (words[4], words[5].strip('"')) if len(words) == 6 else (words[1], "")
            record = Record(words[1], int(words[2]), int(words[3]), cpp, header, where)
            known = records.get(record.name)
            if known and (known.size, known.alignment, known.cpp, known.header) != (
                    record.size, record.alignment, record.cpp, record.header):
                raise TableError(f"{where}: record {record.name} differs from {known.where}")
            if record.name in BASIC_TYPES:
                raise TableError(f"{where}: record {record.name} shadows a basic type")
            records[record.name] = record
            continue
        if words[0] == "line":
            # line <request> <number>: the status line the method records
            if len(words) != 3 or not words[2].isdigit() or int(words[2]) == 0 or table is None:
                raise TableError(f"{where}: line <request> <number>, after the 'interface' line")
            table.explicit_lines[words[1]] = int(words[2])
            continue
        if words[0] == "nostatus":
            # nostatus <request>: a notification without caller code, answer or status
            if len(words) != 2 or table is None:
                raise TableError(f"{where}: nostatus <request>, after the 'interface' line")
            table.nostatus.add(words[1])
            continue
        if words[0] == "unsized":
            # unsized <request> <field> <reason>: why no field of the request sizes what it points at
            if len(words) < 4 or table is None:
                raise TableError(f"{where}: unsized <request> <field> <reason>, after the 'interface' line")
            key = (words[1], words[2])
            if key in table.unsized:
                raise TableError(f"{where}: a second 'unsized' line for {words[1]} {words[2]}")
            table.unsized[key] = line.split(None, 3)[3]
            continue
        if words[0] == "params":
            # params <request> <name>, <name>, ...  (status included)
            names = [n.strip() for n in line.split(None, 2)[2].split(",")]
            pending_params[words[1]] = names
            continue
        match = ROW.match(line)
        if not match:
            raise TableError(f"{where}: not a table row: {line!r}")
        if table is None:
            raise TableError(f"{where}: rows before the 'interface' line")
        inputs, in_size = parse_block(match.group(4), records, where)
        outputs, out_size = parse_block(match.group(5), records, where)
        request = Request(int(match.group(1)), match.group(2), int(match.group(3), 16), inputs, in_size, outputs,
                          out_size, where)
        table.requests.append(request)
    if table is None:
        raise TableError(f"{path}: no 'interface' line")
    table.explicit_params = pending_params
    return table


def check_table(table):
    names = set()
    last_number = -1
    for position, request in enumerate(table.requests):
        where = request.where
        if request.index != position:
            raise TableError(f"{where}: row number {request.index}, expected {position}")
        if request.name in names:
            raise TableError(f"{where}: {request.name} twice in one table")
        names.add(request.name)
        code = request.code
        if (code >> 16) & 0x3FFF != 0x20:
            raise TableError(f"{where}: code 0x{code:08X} lacks the size 0x20")
        if (code >> 8) & 0xFF != table.group:
            raise TableError(f"{where}: code 0x{code:08X} is not in group 0x{table.group:02X}")
        number = code & 0xFF
        if number <= last_number:
            raise TableError(f"{where}: request numbers must rise")
        last_number = number
        request.nostatus = request.name in table.nostatus
        request.line = table.explicit_lines.get(request.name, 0)
        if request.nostatus and (request.outputs or request.out_size != 0):
            raise TableError(f"{where}: a request without status has an empty out-block (0)")
        check_block(request.inputs, request.in_size, None if request.nostatus else STATUS_IN, where + " (in-block)",
                    False)
        check_block(request.outputs, request.out_size, None if request.nostatus else STATUS_OUT,
                    where + " (out-block)", True)
        merge_params(request, table.explicit_params.get(request.name))
        check_pointees(table, request)
    unsized_requests = {name for name, _ in table.unsized}
    for directive, given in (("params", table.explicit_params), ("line", table.explicit_lines),
                             ("nostatus", table.nostatus), ("unsized", unsized_requests)):
        unknown = set(given) - names
        if unknown:
            raise TableError(f"{table.path}: '{directive}' for unknown requests {sorted(unknown)}")


def check_pointees(table, request):
    """Every address field says what it points at: a size (ptr(...)) or, on
    an 'unsized' line, the reason no field of the request gives one."""
    for f in request.inputs:
        if f.type != "ptr":
            continue
        reason = table.unsized.get((request.name, f.name), "")
        if f.pointee_scale and reason:
            raise TableError(f"{request.where}: {f.name} is sized, so it takes no 'unsized' line")
        if not f.pointee_scale and not reason:
            raise TableError(f"{request.where}: {f.name} points at bytes of no size: give ptr(<bytes>), "
                             f"ptr(<field>) or ptr(<field>*<bytes>), or the reason on an 'unsized' line")
        f.unsized_reason = reason
    names = {f.name for f in request.inputs if f.type == "ptr"}
    for name, field_name in table.unsized:
        if name == request.name and field_name not in names:
            raise TableError(f"{table.path}: 'unsized' names {request.name} {field_name}, no address field")


def parse_modules(path, tables):
    classes = []
    kits = {}
    with open(path) as handle:
        lines = handle.readlines()
    for number, raw in enumerate(lines, 1):
        where = f"{path}:{number}"
        line = raw.strip()
        if not line or line.startswith("#"):
            continue
        words = line.split()
        if words[0] == "kit":
            # kit <name> : <sub-interfaces>: an interface class combining them, usable as a module's base
            if len(words) < 4 or words[2] != ":":
                raise TableError(f"{where}: kit <name> : <sub-interfaces>")
            if words[1] in tables or words[1] in kits:
                raise TableError(f"{where}: kit {words[1]} names a table or another kit")
            kit = ProxyClass("kit", words[1], "", "", words[3:])
            for name in kit.interfaces:
                if name not in tables:
                    raise TableError(f"{where}: no table for {name}")
            if len(set(kit.interfaces)) != len(kit.interfaces):
                raise TableError(f"{where}: a sub-interface is listed twice")
            kits[kit.name] = kit
            classes.append(kit)
            continue
        if words[0] == "module":
            if ":" not in words:
                raise TableError(f"{where}: module <name> <file value> [own=<table>] : <sub-interfaces>")
            colon = words.index(":")
            head, interfaces = words[1:colon], words[colon + 1:]
            own = ""
            if len(head) == 3 and head[2].startswith("own="):
                own = head[2][4:]
                head = head[:2]
            if len(head) != 2:
                raise TableError(f"{where}: module <name> <file value> [own=<table>] : <sub-interfaces>")
            expanded = []
            for name in interfaces:
                expanded += kits[name].interfaces if name in kits else [name]
            proxy = ProxyClass("module", head[0], head[1], own, expanded, interfaces)
        elif words[0] == "standalone":
            if len(words) != 3:
                raise TableError(f"{where}: standalone <sub-interface> <file value>")
            proxy = ProxyClass("standalone", words[1], words[2], "", [words[1]])
        else:
            raise TableError(f"{where}: expected 'module' or 'standalone'")
        for name in proxy.interfaces + ([own] if proxy.own else []):
            if name not in tables:
                raise TableError(f"{where}: no table for {name}")
        if len(set(proxy.interfaces)) != len(proxy.interfaces):
            raise TableError(f"{where}: a sub-interface is listed twice")
        classes.append(proxy)
    return classes


def load(tables_dir):
    records = {}
    tables = {}
    for entry in sorted(os.listdir(tables_dir)):
        if entry.endswith(".tbl") and entry != "modules.tbl":
            table = parse_table(os.path.join(tables_dir, entry), records)
            if table.name in tables:
                raise TableError(f"{table.path}: interface {table.name} defined twice")
            if entry != table.name + ".tbl":
                raise TableError(f"{table.path}: file name must be {table.name}.tbl")
            check_table(table)
            tables[table.name] = table
    codes = {}
    for table in tables.values():
        for request in table.requests:
            if request.code in codes:
                raise TableError(f"{request.where}: code 0x{request.code:08X} also at {codes[request.code]}")
            codes[request.code] = request.where
    classes = parse_modules(os.path.join(tables_dir, "modules.tbl"), tables)
    own_tables = {c.own for c in classes if c.own}
    return records, tables, classes, own_tables


# ---------------------------------------------------------------- C++ text

HEADER_NOTE = "// Generated by proxies/gen_requests.py from proxies/tables/; do not edit.\n"


def cpp_type(type_name, records):
    if type_name in BASIC_TYPES:
        return BASIC_TYPES[type_name][2]
    return records[type_name].cpp


def field_type_enum(type_name):
    if type_name in BASIC_TYPES:
        return BASIC_TYPES[type_name][3]
    return "kRecord"


def role_of(request, f, output):
    if f.name in (STATUS_IN, STATUS_OUT):
        return "kStatus"
    if f.name == RESULT:
        return "kResult"
    other = request.inputs if output else request.outputs
    if any(g.name == f.name for g in other):
        return "kInOut"
    return "kOut" if output else "kIn"


def field_list(request, fields, output):
    return ", ".join(
        f'{{{f.offset}, {f.size}, {f.alignment}, tFieldType::{field_type_enum(f.type)}, '
        f'tFieldRole::{role_of(request, f, output)}, "{f.name}"{pointee_text(f)}}}' for f in fields)


def pointee_text(f):
    if f.unsized_reason:
        reason = f.unsized_reason.replace("\\", "\\\\").replace('"', '\\"')
        return f', nullptr, 0, "{reason}"'
    if not f.pointee_scale:
        return ""
    size_field = f'"{f.pointee_field}"' if f.pointee_field else "nullptr"
    return f", {size_field}, {f.pointee_scale}"


def passes_by_reference(type_name):
    return type_name not in SCALARS and type_name != "ptr"


def parameter_text(param, records):
    if param.role == "status":
        return "nVQAPALS100::tStatus& status"
    cpp = cpp_type(param.type, records)
    if param.role == "in":
        if passes_by_reference(param.type):
            return f"const {cpp}& {param.name}"
        return f"{cpp} {param.name}"
    return f"{cpp}* {param.name}"


def result_type(request, records):
    return cpp_type(request.result.type, records) if request.result else "void"


def signature(request, records):
    return ", ".join(parameter_text(p, records) for p in request.params)


def store_statement(f, source, records):
    at = f"in.at({f.offset})"
    if f.type == "ptr":
        return f"putPointer({at}, {source});"
    if f.type == "string":
        return f"putString({at}, {source});"
    if f.type in SCALARS:
        return f"putValue<{cpp_type(f.type, records)}>({at}, {source});"
    return f"putRecord<{f.size}>({at}, {source});"


def load_statement(f, destination):
    at = f"out.at({f.offset})"
    if f.type == "bool":
        return f"getBool({at}, {destination});"
    if f.type in SCALARS or f.type == "ptr":
        return f"getValue({at}, {destination});"
    return f"getRecord<{f.size}>({at}, {destination});"


def takes_class_lines(request):
    """A request whose status line comes from the proxy class's header: every
    request with a status and no 'line' of its table."""
    return not request.nostatus and not request.line


def request_method(table, request, records):
    """One request method of a stand-alone class, after the request
    convention; the kernel status is recorded with the class's file and the
    method's own line. (A module class takes the requests of its
    sub-interfaces from their request classes: request_definition.)"""
    if request.nostatus:
        return notification_method(table, request, records)
    ret = result_type(request, records)
    zero = f" {ret}{{}}" if ret != "void" else ""
    line = request.line or "__LINE__"
    lines = [f"// {table.name} #{request.index}: 0x{request.code:08X}",
             f"{ret} {request.name}({signature(request, records)}) override {{",
             f"  using L = requests::{table.name}::layout::{request.name};",
             f"  if (status.isError()) return{zero};",
             "  requests::tBlock<L::kInSize> in{};",
             "  requests::tBlock<L::kOutSize> out{};"]
    lines += input_statements(request, records)
    lines += ["  nVQAPALS100::tStatus local;",
              f"  (void)transport().call(L::kCode, in.bytes, L::kInSize, out.bytes, L::kOutSize, local);",
              "  if (local.isError()) {",
              "    status.merge(local);",
              f"    return{zero};",
              "  }"]
    lines += output_statements(request, ret, line)
    return "\n".join("  " + line for line in lines)


def input_statements(request, records):
    """A request's arguments stored into its input block; the caller's code
    goes into the status slot."""
    lines = []
    by_name = {p.name: p for p in request.params}
    for f in request.inputs:
        if f.name == STATUS_IN:
            lines.append(f"  requests::putCallerCode(in.at({f.offset}), status);")
            continue
        source = f"*{f.name}" if by_name[f.name].role == "inout" else f.name
        lines.append("  requests::" + store_statement(f, source, records))
    return lines


def output_statements(request, ret, line):
    """A request's outputs loaded from its output block, the kernel status
    recorded at (File, line), the result returned and the method closed."""
    lines = []
    status_offset = None
    for f in request.outputs:
        if f.name == STATUS_OUT:
            status_offset = f.offset
        elif f.name != RESULT:
            lines.append("  requests::" + load_statement(f, f.name))
    lines.append(f"  requests::applyKernelStatus(out.at({status_offset}), status, {{File, {line}}});")
    if request.result and request.result.type == "bool":
        lines.append("  return requests::loadBool(out.at(0));")
    elif request.result:
        lines.append(f"  return requests::loadValue<{ret}>(out.at(0));")
    lines.append("}")
    return lines


def notification_method(table, request, records):
    """A request without status: the arguments are sent, the transport's
    outcome is dropped and nothing comes back."""
    lines = [f"// {table.name} #{request.index}: 0x{request.code:08X}, no status",
             f"void {request.name}({signature(request, records)}) override {{",
             f"  using L = requests::{table.name}::layout::{request.name};",
             "  requests::tBlock<L::kInSize> in{};"]
    for f in request.inputs:
        lines.append("  requests::" + store_statement(f, f.name, records))
    lines += ["  nVQAPALS100::tStatus local;",
              "  (void)transport().call(L::kCode, in.bytes, L::kInSize, nullptr, 0, local);",
              "}"]
    return "\n".join("  " + line for line in lines)


def class_lines_of(table):
    """The requests whose status line the proxy class gives, in table order."""
    return [r for r in table.requests if takes_class_lines(r)]


def request_definition(table, request, records):
    """A request method of the sub-interface's request class, after the request
    convention, compiled once for every proxy class that offers the
    sub-interface; the kernel status is recorded with the class's file and
    line (File, Lines), or with the table's own line for the request."""
    cls = f"tRequests_{table.name}"
    ret = result_type(request, records)
    zero = f" {ret}{{}}" if ret != "void" else ""
    head = f"// {table.name} #{request.index}: 0x{request.code:08X}" + (", no status" if request.nostatus else "")
    lines = [head, f"{ret} {cls}::{request.name}({signature(request, records)}) {{",
             f"  using L = requests::{table.name}::layout::{request.name};"]
    if request.nostatus:
        lines.append("  requests::tBlock<L::kInSize> in{};")
        for f in request.inputs:
            lines.append("  requests::" + store_statement(f, f.name, records))
        lines += ["  requests::notify(transport(), L::kCode, in.bytes, L::kInSize);", "}"]
        return "\n".join(lines)
    lines += [f"  if (status.isError()) return{zero};",
              "  requests::tBlock<L::kInSize> in{};",
              "  requests::tBlock<L::kOutSize> out{};"]
    lines += input_statements(request, records)
    lines.append("  if (!requests::exchange(transport(), L::kCode, in.bytes, L::kInSize, out.bytes, L::kOutSize, "
                 f"status)) return{zero};")
    line = request.line or f"Lines[{class_lines_of(table).index(request)}]"
    lines += output_statements(request, ret, line)
    return "\n".join(lines)


def request_class_arguments(table, proxy_name):
    """The request class's constructor arguments in proxy class proxy_name."""
    arguments = []
    if any(not r.nostatus for r in table.requests):
        arguments.append(f"kStatusFile_{proxy_name}")
    if class_lines_of(table):
        arguments.append(f"kStatusLines_{proxy_name}_{table.name}")
    return ", ".join(arguments)


def layout_struct(table, request):
    if request.nostatus:
        return "\n".join([
            f"struct {request.name} {{",
            f"  static constexpr uint32_t kCode = 0x{request.code:08X}u;",
            f"  static constexpr uint32_t kInSize = {request.in_size};",
            "  static constexpr uint32_t kOutSize = 0;",
            f"  static constexpr tField kIn[] = {{{field_list(request, request.inputs, False)}}};",
            "};",
        ])
    return "\n".join([
        f"struct {request.name} {{",
        f"  static constexpr uint32_t kCode = 0x{request.code:08X}u;",
        f"  static constexpr uint32_t kInSize = {request.in_size};",
        f"  static constexpr uint32_t kOutSize = {request.out_size};",
        f"  static constexpr tField kIn[] = {{{field_list(request, request.inputs, False)}}};",
        f"  static constexpr tField kOut[] = {{{field_list(request, request.outputs, True)}}};",
        "};",
        f"static_assert(isValidBlock({request.name}::kIn, {request.name}::kInSize, false), "
        f"\"{table.name}::{request.name} input block\");",
        f"static_assert(isValidBlock({request.name}::kOut, {request.name}::kOutSize, true), "
        f"\"{table.name}::{request.name} output block\");",
    ])


def includes_for(tables_used, records):
    headers = {'"status/vqapal/DeviceInterfaceProxy.h"', '"status/vqapal/tStatus.h"'}
    for table in tables_used:
        for request in table.requests:
            for f in request.inputs + request.outputs:
                if f.type in ("fixed", "FxpType"):
                    headers.add('"status/FixedPoint/FixedPoint.h"')
                elif f.type == "string":
                    headers.add('"status/vqapal/containers.h"')
                elif f.type in records:
                    record = records[f.type]
                    headers.add(f'"{record.header}"' if record.header else '"proxies/records.h"')
    return "".join(f"#include {h}\n" for h in sorted(headers))


def gen_records_header(records):
    out = [HEADER_NOTE, "// Records that kernel requests carry whole and that no session defines.\n",
           "#pragma once\n#include <cstdint>\n\nnamespace sdihal {\n"]
    for record in sorted(records.values(), key=lambda r: r.name):
        if record.header:
            continue
        out.append(f"\nstruct alignas({record.alignment}) {record.name} {{\n"
                   f"  uint8_t bytes[{record.size}];\n}};\n")
    out.append("\n}  // namespace sdihal\n")
    return "".join(out)


def gen_requests_header(table, records, own_module=None):
    """Layouts of the table's requests and the class that implements them for
    any proxy class (requests_<table>.cpp); the proxy class hands it its
    status file text and, for the requests that take one, its status line of
    each."""
    interface = f"iInterfaceProxy_{own_module or table.name}"
    out = [HEADER_NOTE, f"// Layouts and implementation of the {table.name} requests.\n", "#pragma once\n",
           "#include <cstdint>\n\n", '#include "proxies/RequestBlock.h"\n',
           f'#include "proxies/{interface}.h"\n', includes_for([table], records),
           f"\nnamespace sdihal::requests::{table.name}::layout {{\n\n"]
    for request in table.requests:
        out.append(layout_struct(table, request) + "\n\n")
    out.append(f"}}  // namespace sdihal::requests::{table.name}::layout\n\nnamespace sdihal {{\n\n")
    cls = f"tRequests_{table.name}"
    parameters, initializers, members = [], [], []
    if any(not r.nostatus for r in table.requests):
        parameters.append("const char* statusFile")
        initializers.append("File(statusFile)")
        members.append("  // The proxy class's status file text.\n  const char* File;\n")
    if class_lines_of(table):
        parameters.append("const uint64_t* statusLines")
        initializers.append("Lines(statusLines)")
        members.append("  // The proxy class's status line of each request that records one, in table order.\n"
                       "  const uint64_t* Lines;\n")
    if parameters:
        explicit = "explicit " if len(parameters) == 1 else ""
        constructor = f"  {explicit}{cls}({', '.join(parameters)}) noexcept : {', '.join(initializers)} {{}}\n"
    else:
        constructor = f"  {cls}() noexcept = default;\n"
    out.append(f"class {cls} : public virtual {interface} {{\n public:\n")
    out.append("".join(f"  {result_type(r, records)} {r.name}({signature(r, records)}) override;\n"
                       for r in table.requests))
    out.append(f"\n protected:\n{constructor}\n private:\n"
               "  nVQAPAL000::iInterfaceProxy& transport() { return *this; }\n\n" + "".join(members) + "};\n\n")
    out.append("}  // namespace sdihal\n")
    return "".join(out)


def gen_requests_source(table, records):
    """The request methods of the table's request class, shared by every proxy
    class that offers the sub-interface."""
    out = [HEADER_NOTE, f'#include "proxies/requests_{table.name}.h"\n\nnamespace sdihal {{\n\n']
    out.append("\n\n".join(request_definition(table, r, records) for r in table.requests))
    out.append("\n\n}  // namespace sdihal\n")
    return "".join(out)


def method_declarations(table, records, suffix):
    return [f"  virtual {result_type(r, records)} {r.name}({signature(r, records)}){suffix};" for r in table.requests]


def gen_interface_header(table, records):
    body = "\n".join(method_declarations(table, records, " = 0"))
    return (f"{HEADER_NOTE}// The {table.name} sub-interface of the kernel proxies.\n#pragma once\n"
            f"#include <cstdint>\n\n{includes_for([table], records)}\nnamespace sdihal {{\n\n"
            f"class iInterfaceProxy_{table.name} : public virtual nVQAPAL000::iInterfaceProxy {{\n public:\n"
            f"{body}\n}};\n\n}}  // namespace sdihal\n")


def gen_module_interface_header(proxy, tables, records):
    direct = proxy.bases if proxy.bases is not None else proxy.interfaces
    bases = ["public virtual nVQAPAL000::iInterfaceProxy"] + [
        f"public virtual iInterfaceProxy_{name}" for name in direct]
    includes = "".join(f'#include "proxies/iInterfaceProxy_{name}.h"\n' for name in direct)
    own = []
    own_tables = []
    if proxy.own:
        own = method_declarations(tables[proxy.own], records, " = 0")
        own_tables = [tables[proxy.own]]
    base_text = ",\n      ".join(bases)
    what = (f"The {proxy.name} kit: its sub-interfaces combined" if proxy.kind == "kit" else
            f"Every request that the {proxy.name} module's driver offers")
    return (f"{HEADER_NOTE}// {what}.\n#pragma once\n\n"
            f"{includes}{includes_for(own_tables, records)}\nnamespace sdihal {{\n\n"
            f"class iInterfaceProxy_{proxy.name}\n    : {base_text} {{\n public:\n" + "\n".join(own) +
            f"\n}};\n\n}}  // namespace sdihal\n")


def proxy_tables(proxy, tables):
    return ([tables[proxy.own]] if proxy.own else []) + [tables[name] for name in proxy.interfaces]


def gen_standalone_header(proxy, tables, records):
    """A stand-alone proxy of one sub-interface: the transport first, the
    sub-interface an ordinary second base, the requests implemented in the
    class itself."""
    table = tables[proxy.name]
    file_constant = f"kStatusFile_{proxy.name}"
    methods = "\n\n".join(request_method(table, r, records) for r in table.requests)
    return (f"{HEADER_NOTE}// Kernel proxy class; its statuses name the file \"{proxy.file_value}\".\n"
            f"#pragma once\n\n#include \"status/vqapal/DeviceInterfaceProxy.h\"\n"
            f'#include "proxies/iInterfaceProxy_{proxy.name}.h"\n#include "proxies/requests_{proxy.name}.h"\n\n'
            f"namespace sdihal {{\n\ninline constexpr char {file_constant}[] = \"{proxy.file_value}\";\n\n"
            f"class tInterfaceProxy_{proxy.name}\n    : public nVQAPAL000::tDeviceInterfaceProxy,\n"
            f"      public iInterfaceProxy_{proxy.name} {{\n public:\n"
            f"  static constexpr const char* kStatusFile = {file_constant};\n\n"
            f"  tInterfaceProxy_{proxy.name}() noexcept = default;\n"
            f"  ~tInterfaceProxy_{proxy.name}() override;\n\n{methods}\n\n private:\n"
            f"  static constexpr const char* File = {file_constant};\n"
            "  nVQAPAL000::iInterfaceProxy& transport() { return *this; }\n};\n\n}  // namespace sdihal\n")


def gen_proxy_header(proxy, tables, records):
    """A proxy class: the transport first, then its interface, then one
    implementation per sub-interface. Requests of different sub-interfaces that
    share a name and signature stay separate methods: call them through the
    sub-interface."""
    if proxy.kind == "standalone":
        return gen_standalone_header(proxy, tables, records)
    file_constant = f"kStatusFile_{proxy.name}"
    includes = "".join(f'#include "proxies/requests_{t.name}.h"\n' for t in proxy_tables(proxy, tables))
    bases = ["public nVQAPAL000::tDeviceInterfaceProxy"]
    if proxy.kind == "module":
        bases.append(f"public virtual iInterfaceProxy_{proxy.name}")
        includes = f'#include "proxies/iInterfaceProxy_{proxy.name}.h"\n' + includes
    line_lists = []
    for t in proxy_tables(proxy, tables):
        bases.append(f"public tRequests_{t.name}")
        named = class_lines_of(t)
        if not named:
            continue
        lines_struct = f"tStatusLines_{proxy.name}_{t.name}"
        line_lists.append(f"struct {lines_struct} {{\n" +
                          "".join(f"  static constexpr uint64_t {r.name} = __LINE__;\n" for r in named) + "};\n\n")
    base_text = ",\n      ".join(bases)
    lines_text = ""
    standard = ""
    if line_lists:
        standard = "#include <cstdint>\n\n"
        # Several classes share one request class per sub-interface, so its
        # own lines would repeat across them: every request records the line
        # that names it here instead, one line per request of the class (the
        # class hands them to each request class, see its source).
        lines_text = ("// The line each request records with the class's file: the line that names it.\n" +
                      "".join(line_lists))
    return (f"{HEADER_NOTE}// Kernel proxy class; its statuses name the file \"{proxy.file_value}\".\n"
            f"#pragma once\n\n{standard}#include \"status/vqapal/DeviceInterfaceProxy.h\"\n{includes}\n"
            f"namespace sdihal {{\n\ninline constexpr char {file_constant}[] = \"{proxy.file_value}\";\n\n"
            f"{lines_text}"
            f"class tInterfaceProxy_{proxy.name}\n    : {base_text} {{\n public:\n"
            f"  static constexpr const char* kStatusFile = {file_constant};\n\n"
            f"  tInterfaceProxy_{proxy.name}() noexcept;\n"
            f"  ~tInterfaceProxy_{proxy.name}() override;\n}};\n\n}}  // namespace sdihal\n")


def gen_proxy_source(proxy, tables):
    # The destructor anchors the class's tables here (and, for a stand-alone
    # class, every request method).
    out = [f'{HEADER_NOTE}#include "proxies/tInterfaceProxy_{proxy.name}.h"\n\nnamespace sdihal {{\n\n']
    if proxy.kind == "module":
        # Each request class's lines: the lines of the class's header that name its requests.
        initializers = []
        for t in proxy_tables(proxy, tables):
            named = class_lines_of(t)
            if named:
                lines_struct = f"tStatusLines_{proxy.name}_{t.name}"
                out.append(f"constexpr uint64_t kStatusLines_{proxy.name}_{t.name}[] = {{" +
                           ", ".join(f"{lines_struct}::{r.name}" for r in named) + "};\n")
            arguments = request_class_arguments(t, proxy.name)
            if arguments:
                initializers.append(f"tRequests_{t.name}({arguments})")
        start = f"\n    : {', '.join(initializers)}" if initializers else ""
        out.append(f"\ntInterfaceProxy_{proxy.name}::tInterfaceProxy_{proxy.name}() noexcept{start} {{}}\n\n")
    out.append(f"tInterfaceProxy_{proxy.name}::~tInterfaceProxy_{proxy.name}() = default;\n\n"
               "}  // namespace sdihal\n")
    return "".join(out)


def proxy_outputs(tables, classes, own_tables):
    files = ["proxies/records.h"]
    for name in sorted(tables):
        files.append(f"proxies/requests_{name}.h")
        files.append(f"proxies/requests_{name}.cpp")
        if name not in own_tables:
            files.append(f"proxies/iInterfaceProxy_{name}.h")
    for proxy in classes:
        if proxy.kind in ("module", "kit"):
            files.append(f"proxies/iInterfaceProxy_{proxy.name}.h")
        if proxy.kind == "kit":
            continue
        files.append(f"proxies/tInterfaceProxy_{proxy.name}.h")
        files.append(f"proxies/tInterfaceProxy_{proxy.name}.cpp")
    return files


def write_if_changed(path, text):
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    if os.path.exists(path):
        with open(path) as handle:
            if handle.read() == text:
                return
    with open(path, "w") as handle:
        handle.write(text)


def gen_proxies(out_dir, records, tables, classes, own_tables):
    owners = {c.own: c.name for c in classes if c.own}
    texts = {"proxies/records.h": gen_records_header(records)}
    for name, table in tables.items():
        texts[f"proxies/requests_{name}.h"] = gen_requests_header(table, records, owners.get(name))
        texts[f"proxies/requests_{name}.cpp"] = gen_requests_source(table, records)
        if name not in own_tables:
            texts[f"proxies/iInterfaceProxy_{name}.h"] = gen_interface_header(table, records)
    for proxy in classes:
        if proxy.kind in ("module", "kit"):
            texts[f"proxies/iInterfaceProxy_{proxy.name}.h"] = gen_module_interface_header(proxy, tables, records)
        if proxy.kind == "kit":
            continue
        texts[f"proxies/tInterfaceProxy_{proxy.name}.h"] = gen_proxy_header(proxy, tables, records)
        texts[f"proxies/tInterfaceProxy_{proxy.name}.cpp"] = gen_proxy_source(proxy, tables)
    assert sorted(texts) == sorted(proxy_outputs(tables, classes, own_tables))
    for relative, text in texts.items():
        write_if_changed(os.path.join(out_dir, relative), text)


# ---------------------------------------------------------------- simulator

def gen_sim(out_file, tables):
    out = [HEADER_NOTE, "// Every request of every table, for the simulated driver's decoder.\n",
           "// Included inside namespace vqsim after tField and tRequestInfo.\n\n"]
    entries = []
    for name in sorted(tables):
        for request in tables[name].requests:
            symbol = f"{name}_{request.name}"
            out.append(f"inline constexpr tField kIn_{symbol}[] = {{{field_list(request, request.inputs, False)}}};\n")
            if request.nostatus:
                # Nothing to answer: an out size of 0 and no status field.
                entries.append(f'    {{0x{request.code:08X}u, "{name}", "{request.name}", {request.in_size}, 0, 0, '
                               f'kIn_{symbol}, std::size(kIn_{symbol}), nullptr, 0}},\n')
                continue
            out.append(f"inline constexpr tField kOut_{symbol}[] = {{{field_list(request, request.outputs, True)}}};\n")
            status = next(f.offset for f in request.outputs if f.name == STATUS_OUT)
            entries.append(f'    {{0x{request.code:08X}u, "{name}", "{request.name}", {request.in_size}, '
                           f'{request.out_size}, {status}, kIn_{symbol}, std::size(kIn_{symbol}), kOut_{symbol}, '
                           f'std::size(kOut_{symbol})}},\n')
    out.append("\ninline constexpr tRequestInfo kRequestTable[] = {\n")
    out += entries
    out.append("};\n")
    write_if_changed(out_file, "".join(out))


# ---------------------------------------------------------------- tests

def issue_function(table, request, interface, records):
    """A test case's issuer: builds each argument from the case's input
    pattern, issues the request through the interface and records what came
    back at the output offsets."""
    lines = [f"[]({interface}& proxy, [[maybe_unused]] tIssueContext& context, nVQAPALS100::tStatus& status) {{"]
    arguments = []
    for param in request.params:
        if param.role == "status":
            arguments.append("status")
            continue
        cpp = cpp_type(param.type, records)
        if param.role == "out":
            lines.append(f"    {cpp} {param.name};")
            lines.append(f"    fillOutput(context, &{param.name});")
            arguments.append(f"&{param.name}")
            continue
        f = param.in_field
        if param.type == "string":
            lines.append(f"    sdihal::nVQAPAL000::tBasicString {param.name} = stringArgument(context, {f.offset});")
        elif param.type == "ptr":
            lines.append(f"    void* {param.name} = pointerArgument(context, {f.offset});")
        else:
            lines.append(f"    {cpp} {param.name};")
            lines.append(f"    readArgument(context, {f.offset}, {f.size}, &{param.name});")
        arguments.append(f"&{param.name}" if param.role == "inout" else param.name)
    call = f"proxy.{request.name}({', '.join(arguments)})"
    if request.result:
        lines.append(f"    const {cpp_type(request.result.type, records)} result = {call};")
        lines.append(f"    noteOutput(context, 0, {request.result.size}, &result);")
    else:
        lines.append(f"    {call};")
    for param in request.params:
        if param.role in ("out", "inout"):
            lines.append(f"    noteOutput(context, {param.out_field.offset}, {param.out_field.size}, &{param.name});")
    lines.append("  }")
    return "\n".join(lines)


def gen_tests(out_file, records, tables, classes, own_tables):
    out = [HEADER_NOTE, "// Layout cases of every request, run against every proxy class that offers it.\n\n",
           '#include "tests/proxies/LayoutHarness.h"\n']
    for proxy in classes:
        if proxy.kind != "kit":
            out.append(f'#include "proxies/tInterfaceProxy_{proxy.name}.h"\n')
    for name in sorted(tables):
        if tables[name].requests:
            out.append(f'#include "proxies/requests_{name}.h"\n')
    out.append("\nnamespace {\n\nusing namespace sdihal;\nusing sdihal::requests::tField;\nusing sdihal::requests::tFieldRole;\n"
               "using sdihal::requests::tFieldType;\nusing vqtest::tIssueContext;\nusing vqtest::tLayoutCase;\n"
               "using namespace vqtest::issue;\n\n")
    interface_of = {}
    for name in sorted(tables):
        table = tables[name]
        if not any(not r.nostatus for r in table.requests):
            continue
        owner = next((c.name for c in classes if c.own == name), None)
        interface = f"sdihal::iInterfaceProxy_{owner or name}"
        interface_of[name] = interface
        out.append(f"namespace {name}_layout = sdihal::requests::{name}::layout;\n\n")
        out.append(f"const tLayoutCase<{interface}> kCases_{name}[] = {{\n")
        for request in table.requests:
            if request.nostatus:
                continue  # covered by the tests of its callers
            layout = f"{name}_layout::{request.name}"
            out.append(f'  {{"{request.name}", {layout}::kCode, {layout}::kInSize, {layout}::kOutSize, '
                       f"{layout}::kIn, std::size({layout}::kIn), {layout}::kOut, std::size({layout}::kOut),\n"
                       f"   {issue_function(table, request, interface, records)}}},\n")
        out.append("};\n\n")
    # Every request's input fields, for the checks that hold across all tables.
    out.append("struct tRequestFields {\n  const char* table;\n  const char* request;\n  const tField* in;\n"
               "  size_t inCount;\n};\n\nconst tRequestFields kEveryRequest[] = {\n")
    for name in sorted(tables):
        for request in tables[name].requests:
            layout = f"sdihal::requests::{name}::layout::{request.name}"
            out.append(f'  {{"{name}", "{request.name}", {layout}::kIn, std::size({layout}::kIn)}},\n')
    out.append("};\n\n")
    out.append("}  // namespace\n\n")
    out.append("""// Every address field of every request says what it points at: a size the
// simulated driver can copy into its request log, or the table's reason why
// no field of the request gives one.
TEST(RequestTables, EveryAddressFieldIsSizedOrSaysWhyNot) {
  for (const tRequestFields& request : kEveryRequest) {
    for (size_t i = 0; i < request.inCount; ++i) {
      const tField& field = request.in[i];
      if (field.type != tFieldType::kPtr) continue;
      const bool sized = field.sizeScale != 0;
      const bool reasoned = field.unsizedReason != nullptr && field.unsizedReason[0] != '\\0';
      EXPECT_NE(sized, reasoned) << request.table << "." << request.request << " " << field.name;
      if (field.sizeField == nullptr) continue;
      bool counted = false;
      for (size_t k = 0; k < request.inCount; ++k) {
        counted |= std::strcmp(request.in[k].name, field.sizeField) == 0 && request.in[k].type <= tFieldType::kUint64 &&
                   request.in[k].type != tFieldType::kBool;
      }
      EXPECT_TRUE(counted) << request.table << "." << request.request << " " << field.name << " sized by "
                           << field.sizeField;
    }
  }
}

""")
    for proxy in classes:
        if proxy.kind == "kit":
            continue
        for table in proxy_tables(proxy, tables):
            if table.name not in interface_of:
                continue
            out.append(f"TEST(RequestLayout, {table.name}_via_{proxy.kind}_{proxy.name}) {{\n"
                       f"  sdihal::tInterfaceProxy_{proxy.name} proxy;\n"
                       f"  vqtest::runLayoutCases<{interface_of[table.name]}>(proxy, proxy, kCases_{table.name}, "
                       f"\"{proxy.file_value}\");\n}}\n\n")
    # One class, one line per request: across every sub-interface it offers.
    for proxy in classes:
        if proxy.kind == "kit":
            continue
        offered = [t for t in proxy_tables(proxy, tables) if t.name in interface_of]
        out.append(f"TEST(RequestLines, EachRequestOwnLine_{proxy.kind}_{proxy.name}) {{\n"
                   f"  sdihal::tInterfaceProxy_{proxy.name} proxy;\n"
                   "  ASSERT_NO_FATAL_FAILURE(vqtest::openSimulatedDevice(proxy));\n"
                   "  std::map<uint64_t, std::string> owners;\n")
        for table in offered:
            out.append(f"  vqtest::noteStatusLines<{interface_of[table.name]}>(proxy, kCases_{table.name}, "
                       f"\"{table.name}\", \"{proxy.file_value}\", owners);\n")
        out.append("  EXPECT_EQ(vqsim_failureCount(), 0u);\n  ASSERT_EQ(vqsim_reset(), 0);\n}\n\n")
    write_if_changed(out_file, "".join(out))


def main(argv):
    if len(argv) < 3:
        sys.exit(__doc__)
    tables_dir, mode = argv[1], argv[2]
    try:
        records, tables, classes, own_tables = load(tables_dir)
    except TableError as error:
        sys.exit(f"request tables: {error}")
    if mode == "list-proxies":
        print(";".join(proxy_outputs(tables, classes, own_tables)))
    elif mode == "proxies" and len(argv) == 4:
        gen_proxies(argv[3], records, tables, classes, own_tables)
    elif mode == "sim" and len(argv) == 4:
        gen_sim(argv[3], tables)
    elif mode == "tests" and len(argv) == 4:
        gen_tests(argv[3], records, tables, classes, own_tables)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
