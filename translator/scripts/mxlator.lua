-- The translator module of the built-in translator: static descriptions of
-- status codes from errors tables and status-explanation folders, and the
-- "json1" dynamic description of a status elaboration, with its terms in
-- the requested language.
--
-- Settings (vqxlatorlua_settings): "driverName", "vqSharedErrorsDir" and
-- "MIErrorsDir".

require "vqmxl_utilities"
require "vqxlatorluautils"

local mxlator = {}

-- Indexed by language + 1 and by development environment + 1.
mxlator.ThreeLetterLngStrings = { "eng", "fra", "deu", "jpn", "kor", "chs" }
mxlator.Ades = { "none", "tb", "ozk", "quarnel" }

local kUnsupportedFormat = -52029

local attrIDUsageTypes = {
  kUsageTypeAttributeId = true,
  kUsageTypeAttributeIdentifier = true,
  kUsageTypeAffectedAttribute = true,
  kUsageTypeConflictingAttr = true,
  kUsageTypeConflictingProperty = true,
  kUsageTypeUnspecifiedProperty = true,
}

local function languageCode(lang)
  return mxlator.ThreeLetterLngStrings[lang + 1] or "zzz"
end

local function checkEncoding(tbl)
  assert(type(tbl) == "table" and tbl.encoding == "utf-8", "Unsupported encoding")
end

-- The first of the modules that loads, or nil.
local function requireFirst(names)
  for _, name in ipairs(names) do
    local ok, module = pcall(require, name)
    if ok then
      return module
    end
  end
  return nil
end

---------------------------------------------------------------- static

function mxlator.getStaticDesc(code, lang, ade)
  local separator = string.sub(package.config, 1, 1)
  local lngCode = languageCode(lang)
  local lngFolder = vqmxl_utilities.convertLangShortToLong(lngCode)
  local settings = vqxlatorlua_settings
  local sharedDir = vqxlatorluautils.expandPath(vqxlatorlua_name, settings.vqSharedErrorsDir)
  code = vqmxl_unmapErrorCode(code)

  local names = { "errors_" .. lngCode }
  if lngCode ~= "eng" then
    names[2] = "errors_eng"
  end
  local errors = requireFirst(names)
  if errors ~= nil then
    checkEncoding(errors)
    local description = errors.getString(code)
    if description ~= nil then
      return description
    end
  end

  if settings.MIErrorsDir ~= nil and settings.driverName ~= nil then
    local driverDir = vqxlatorluautils.expandPath(vqxlatorlua_name, settings.MIErrorsDir) .. separator
                      .. settings.driverName .. separator
    local ok, description = pcall(vqxlatorluautils.findErrorDescriptionFromDir, driverDir .. lngFolder, code)
    if ok and description ~= nil then
      return vqxlatorluautils.mbsToUtf8(lang, description)
    end
    if lngFolder ~= "English" then
      ok, description = pcall(vqxlatorluautils.findErrorDescriptionFromDir, driverDir .. "English", code)
      if ok and description ~= nil then
        return vqxlatorluautils.mbsToUtf8(0, description)
      end
    end
  end

  local ok, description = pcall(vqxlatorluautils.findErrorDescriptionFromErrorsDir, sharedDir, code, lang)
  if ok and description ~= nil then
    return vqxlatorluautils.mbsToUtf8(lang, description)
  end
  ok, description = pcall(vqxlatorluautils.findErrorDescriptionFromErrorsDir, sharedDir, code, 0)
  if ok and description ~= nil then
    return vqxlatorluautils.mbsToUtf8(0, description)
  end
  return "Error description not found"
end

---------------------------------------------------------------- dynamic

-- The attribute record of an attribute id (a number or a numeric text).
local function getAttrib(num, attrTable)
  local id = string.format("%08X", num)
  local record = nil
  if attrTable ~= nil then
    checkEncoding(attrTable)
    record = attrTable.getAttribute(id)
  end
  if record == nil then
    record = { shortName = "0x" .. id, enums = {} }
  end
  return record
end

local function getFromCommonTerms(str, commonTerms)
  if commonTerms == nil then
    return str
  end
  checkEncoding(commonTerms)
  local text = commonTerms.getString(str)
  if text == nil then
    return str
  end
  return text
end

-- The text of a scalar: the interpreter's own.
local scalarText = tostring

local function attributeValueText(value, usage, attrTable)
  if attrIDUsageTypes[usage] then
    local record = getAttrib(value, attrTable)
    if record.shortName ~= nil then
      return record.shortName
    end
  end
  return scalarText(value)
end

local function enumValueText(value, id, attrTable)
  local name = getAttrib(id, attrTable).enums[scalarText(value)]
  if name ~= nil then
    return name
  end
  return scalarText(value)
end

-- A scalar through render, or an array element by element.
local function valueOf(value, render)
  if type(value) ~= "table" then
    return render(value)
  end
  local texts = {}
  for index, element in ipairs(value) do
    texts[index] = render(element)
  end
  return texts
end

local function usageItem(entry, attrTable, commonTerms)
  local item = { type = "usage", key = getFromCommonTerms(entry.usage, commonTerms) }
  local valueType = entry.value_type
  if type(valueType) ~= "table" then
    item.value = valueOf(entry.value, function(value)
      return attributeValueText(value, entry.usage, attrTable)
    end)
  elseif valueType.type == "enum" then
    item.value = valueOf(entry.value, function(value)
      return enumValueText(value, valueType.id, attrTable)
    end)
  end
  return item
end

-- The driver's attribute table for the language and environment, else the
-- default table. With a driver name, an environment that has no name (4 and
-- above) fails the request.
local function loadAttributeTable(lngCode, ade)
  local driver = vqxlatorlua_settings.driverName
  local names = {}
  if driver ~= nil then
    local adeName = mxlator.Ades[ade + 1]
    if ade ~= 0 then
      names[#names + 1] = driver .. "_attributes_" .. lngCode .. "_" .. adeName
      if lngCode ~= "eng" then
        names[#names + 1] = driver .. "_attributes_eng_" .. adeName
      end
    end
    names[#names + 1] = driver .. "_attributes_" .. lngCode
    if lngCode ~= "eng" then
      names[#names + 1] = driver .. "_attributes_eng"
    end
  end
  local attrTable = requireFirst(names)
  if attrTable ~= nil then
    return attrTable, ""
  end
  local ok, default = pcall(require, "vqmxl_defaultAttrTable")
  if ok then
    return default, ""
  end
  return nil, "Cannot load vqmxl_defaultAttrTable\n"
end

local function loadCommonTerms(lngCode)
  local names = { "commonTerms_" .. lngCode }
  if lngCode ~= "eng" then
    names[2] = "commonTerms_eng"
  end
  return requireFirst(names)
end

function mxlator.getDynamicDesc(errjson, lang, ade, format)
  if format ~= "json1" then
    return kUnsupportedFormat
  end
  local elaboration = cjson.decode(errjson)
  local lngCode = languageCode(lang)
  local attrTable, internalError = loadAttributeTable(lngCode, ade)
  local commonTerms = loadCommonTerms(lngCode)

  local dynamic = {}
  local info = elaboration.translator_info
  if info ~= nil and info.ordered_data ~= nil then
    for _, entry in ipairs(info.ordered_data) do
      local kind = entry.type
      if kind == "usage" then
        dynamic[#dynamic + 1] = usageItem(entry, attrTable, commonTerms)
      elseif kind == "elaboration" or kind == "header" then
        dynamic[#dynamic + 1] = { type = kind, value = getFromCommonTerms(entry.usage, commonTerms) }
      elseif kind == "empty" then
        dynamic[#dynamic + 1] = { type = "empty" }
      end
    end
  end

  local debugList = {}
  local function addDebug(key, value)
    debugList[#debugList + 1] = { type = "usage", key = key, value = value }
  end
  if elaboration.component ~= nil then
    addDebug("Component", elaboration.component)
  end
  if elaboration.file ~= nil then
    addDebug("File", elaboration.file)
  end
  if elaboration.line ~= nil then
    addDebug("Line", scalarText(elaboration.line))
  end
  if internalError ~= "" then
    addDebug("internal_error_string", internalError)
  end
  elaboration.translator_info = nil
  elaboration.component = nil
  elaboration.file = nil
  elaboration.line = nil
  addDebug("rest_of_input_json", cjson.encode(elaboration))

  return cjson.encode({ dynamic = dynamic, debug = debugList })
end

return mxlator
