-- JSON decoding for the translator's scripts (the JSON4Lua 0.9.50 decoder).
--
-- json.decode(text [, startPos]) gives the value that starts at startPos
-- (default 1) and the position just after it; text after the value is not
-- looked at. The decoder is lenient: /* */ comments may stand where a value
-- starts, the commas between array elements and object members may be left
-- out, strings may be single-quoted, and an object key may be any value.
-- Objects and arrays become tables, null becomes nil (an array element of
-- null is dropped). A string literal is read with Lua's own escape rules and
-- a number with Lua's own number syntax, each compiled as a Lua expression
-- and run with the state's globals (a run such as "e" reads the global e);
-- failures, a failed compilation included, are assertion errors.

json = {}

local assert, loadstring = assert, loadstring
local find, len, sub = string.find, string.len, string.sub
local insert = table.insert

local decode

local function scanWhitespace(s, startPos)
  local whitespace = " \n\r\t"
  local stringLen = len(s)
  while find(whitespace, sub(s, startPos, startPos), 1, true) and startPos <= stringLen do
    startPos = startPos + 1
  end
  return startPos
end

local function scanComment(s, startPos)
  assert(sub(s, startPos, startPos + 1) == "/*",
         "decode_scanComment called but comment does not start at position " .. startPos)
  local endPos = find(s, "*/", startPos + 2, true)
  assert(endPos ~= nil, "Unterminated comment in string at " .. startPos)
  return endPos + 2
end

local function scanConstant(s, startPos)
  local consts = { ["true"] = true, ["false"] = false, ["null"] = nil }
  local constNames = { "true", "false", "null" }
  for _, k in ipairs(constNames) do
    if sub(s, startPos, startPos + len(k) - 1) == k then
      return consts[k], startPos + len(k)
    end
  end
  assert(nil, "Failed to scan constant from string " .. s .. " at starting position " .. startPos)
end

local function scanNumber(s, startPos)
  local endPos = startPos + 1
  local stringLen = len(s)
  local acceptableChars = "+-0123456789.e"
  while find(acceptableChars, sub(s, endPos, endPos), 1, true) and endPos <= stringLen do
    endPos = endPos + 1
  end
  local stringValue = "return " .. sub(s, startPos, endPos - 1)
  local stringEval = loadstring(stringValue)
  assert(stringEval, "Failed to scan number [ " .. stringValue .. "] in JSON string at position " .. startPos ..
         " : " .. endPos)
  return stringEval(), endPos
end

local function scanString(s, startPos)
  assert(startPos, "decode_scanString(..) called without start position")
  local startChar = sub(s, startPos, startPos)
  assert(startChar == "'" or startChar == '"', "decode_scanString called for a non-string")
  local escaped = false
  local endPos = startPos + 1
  local bEnded = false
  local stringLen = len(s)
  repeat
    local curChar = sub(s, endPos, endPos)
    -- A backslash only keeps the next character from ending the string;
    -- the escapes themselves are Lua's.
    if not escaped then
      if curChar == "\\" then
        escaped = true
      else
        bEnded = curChar == startChar
      end
    else
      escaped = false
    end
    endPos = endPos + 1
    assert(endPos <= stringLen + 1, "String decoding failed: unterminated string at position " .. endPos)
  until bEnded
  local stringValue = "return " .. sub(s, startPos, endPos - 1)
  local stringEval = loadstring(stringValue)
  assert(stringEval, "Failed to load string [ " .. stringValue .. "] in JSON4Lua.decode_scanString at position " ..
         startPos .. " : " .. endPos)
  return stringEval(), endPos
end

local function scanArray(s, startPos)
  local array = {}
  local stringLen = len(s)
  assert(sub(s, startPos, startPos) == "[",
         "decode_scanArray called but array does not start at position " .. startPos .. " in string:\n" .. s)
  startPos = startPos + 1
  repeat
    startPos = scanWhitespace(s, startPos)
    assert(startPos <= stringLen, "JSON String ended unexpectedly scanning array.")
    local curChar = sub(s, startPos, startPos)
    if curChar == "]" then
      return array, startPos + 1
    end
    if curChar == "," then
      startPos = scanWhitespace(s, startPos + 1)
    end
    assert(startPos <= stringLen, "JSON String ended unexpectedly scanning array.")
    local object
    object, startPos = decode(s, startPos)
    insert(array, object)
  until false
end

local function scanObject(s, startPos)
  local object = {}
  local stringLen = len(s)
  local key, value
  assert(sub(s, startPos, startPos) == "{",
         "decode_scanObject called but object does not start at position " .. startPos .. " in string:\n" .. s)
  startPos = startPos + 1
  repeat
    startPos = scanWhitespace(s, startPos)
    assert(startPos <= stringLen, "JSON string ended unexpectedly while scanning object.")
    local curChar = sub(s, startPos, startPos)
    if curChar == "}" then
      return object, startPos + 1
    end
    if curChar == "," then
      startPos = scanWhitespace(s, startPos + 1)
    end
    assert(startPos <= stringLen, "JSON string ended unexpectedly scanning object.")
    key, startPos = decode(s, startPos)
    assert(startPos <= stringLen, "JSON string ended unexpectedly searching for value of key " .. key)
    startPos = scanWhitespace(s, startPos)
    assert(startPos <= stringLen, "JSON string ended unexpectedly searching for value of key " .. key)
    assert(sub(s, startPos, startPos) == ":", "JSON object key-value assignment mal-formed at " .. startPos)
    startPos = scanWhitespace(s, startPos + 1)
    assert(startPos <= stringLen, "JSON string ended unexpectedly searching for value of key " .. key)
    value, startPos = decode(s, startPos)
    object[key] = value
  until false
end

decode = function(s, startPos)
  startPos = startPos and startPos or 1
  startPos = scanWhitespace(s, startPos)
  assert(startPos <= len(s), "Unterminated JSON encoded object found at position in [" .. s .. "]")
  local curChar = sub(s, startPos, startPos)
  if curChar == "{" then
    return scanObject(s, startPos)
  end
  if curChar == "[" then
    return scanArray(s, startPos)
  end
  if find("+-0123456789.e", curChar, 1, true) then
    return scanNumber(s, startPos)
  end
  if curChar == '"' or curChar == "'" then
    return scanString(s, startPos)
  end
  if sub(s, startPos, startPos + 1) == "/*" then
    return decode(s, scanComment(s, startPos))
  end
  return scanConstant(s, startPos)
end

json.decode = decode

return json
