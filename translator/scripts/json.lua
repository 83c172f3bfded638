-- JSON decoding for the translator's scripts: json.decode(text) gives the
-- value of one JSON text. Objects and arrays become tables, null becomes
-- nil, numbers become Lua numbers. Text that is not JSON raises an error
-- naming the position.

json = {}

local char, find, sub = string.char, string.find, string.sub
local floor = math.floor

local decodeValue

local function fail(text, position, what)
  error(string.format("JSON decode: %s at position %d", what, position), 0)
end

local function skipSpace(text, position)
  local _, last = find(text, "^[ \t\r\n]*", position)
  return last + 1
end

local function utf8(code)
  if code < 0x80 then
    return char(code)
  elseif code < 0x800 then
    return char(0xC0 + floor(code / 0x40), 0x80 + code % 0x40)
  elseif code < 0x10000 then
    return char(0xE0 + floor(code / 0x1000), 0x80 + floor(code / 0x40) % 0x40, 0x80 + code % 0x40)
  end
  return char(0xF0 + floor(code / 0x40000), 0x80 + floor(code / 0x1000) % 0x40,
              0x80 + floor(code / 0x40) % 0x40, 0x80 + code % 0x40)
end

local escapes = { ['"'] = '"', ["\\"] = "\\", ["/"] = "/", b = "\b", f = "\f", n = "\n", r = "\r", t = "\t" }

local function hex4(text, position)
  local digits = sub(text, position, position + 3)
  if not find(digits, "^%x%x%x%x$") then
    fail(text, position, "bad \\u escape")
  end
  return tonumber(digits, 16)
end

local function decodeString(text, position)
  local parts = {}
  local index = position + 1
  while true do
    local stop = find(text, '["\\%z\1-\31]', index)
    if stop == nil then
      fail(text, position, "unterminated string")
    end
    parts[#parts + 1] = sub(text, index, stop - 1)
    local c = sub(text, stop, stop)
    if c == '"' then
      return table.concat(parts), stop + 1
    elseif c ~= "\\" then
      fail(text, stop, "control character in string")
    end
    local e = sub(text, stop + 1, stop + 1)
    if escapes[e] then
      parts[#parts + 1] = escapes[e]
      index = stop + 2
    elseif e == "u" then
      local code = hex4(text, stop + 2)
      index = stop + 6
      if code >= 0xD800 and code <= 0xDBFF and sub(text, index, index + 1) == "\\u" then
        local low = hex4(text, index + 2)
        if low >= 0xDC00 and low <= 0xDFFF then
          code = 0x10000 + (code - 0xD800) * 0x400 + (low - 0xDC00)
          index = index + 6
        end
      end
      parts[#parts + 1] = utf8(code)
    else
      fail(text, stop, "bad escape")
    end
  end
end

local function decodeNumber(text, position)
  local _, last = find(text, "^-?%d+%.?%d*[eE]?[-+]?%d*", position)
  local number = last and tonumber(sub(text, position, last))
  if number == nil then
    fail(text, position, "bad number")
  end
  return number, last + 1
end

local function decodeContainer(text, position, close, member)
  local result = {}
  local count = 0
  position = skipSpace(text, position + 1)
  if sub(text, position, position) == close then
    return result, position + 1
  end
  while true do
    count = count + 1
    position = member(result, count, position)
    position = skipSpace(text, position)
    local c = sub(text, position, position)
    if c == close then
      return result, position + 1
    elseif c ~= "," then
      fail(text, position, "expected ',' or '" .. close .. "'")
    end
    position = skipSpace(text, position + 1)
  end
end

local function decodeArray(text, position)
  return decodeContainer(text, position, "]", function(result, count, at)
    local value
    value, at = decodeValue(text, at)
    result[count] = value
    return at
  end)
end

local function decodeObject(text, position)
  return decodeContainer(text, position, "}", function(result, _, at)
    if sub(text, at, at) ~= '"' then
      fail(text, at, "expected a member name")
    end
    local key
    key, at = decodeString(text, at)
    at = skipSpace(text, at)
    if sub(text, at, at) ~= ":" then
      fail(text, at, "expected ':'")
    end
    local value
    value, at = decodeValue(text, skipSpace(text, at + 1))
    result[key] = value
    return at
  end)
end

decodeValue = function(text, position)
  local c = sub(text, position, position)
  if c == "{" then
    return decodeObject(text, position)
  elseif c == "[" then
    return decodeArray(text, position)
  elseif c == '"' then
    return decodeString(text, position)
  elseif c == "-" or find(c, "^%d$") then
    return decodeNumber(text, position)
  end
  if sub(text, position, position + 3) == "true" then
    return true, position + 4
  elseif sub(text, position, position + 4) == "false" then
    return false, position + 5
  elseif sub(text, position, position + 3) == "null" then
    return nil, position + 4
  end
  fail(text, position, "unexpected character")
end

function json.decode(text)
  if type(text) ~= "string" then
    error("JSON decode: text expected, got " .. type(text), 0)
  end
  local value, position = decodeValue(text, skipSpace(text, 1))
  if skipSpace(text, position) <= #text then
    fail(text, position, "trailing characters")
  end
  return value
end

return json
