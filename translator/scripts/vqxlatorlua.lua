-- Environment of a Lua translator. The translator requires this chunk
-- first, calls vqxlatorlua_setupEnv once with its name and registration
-- JSON, and then calls getStaticDesc and getDynamicDesc of
-- vqxlatorlua_xlator with vqxlatorlua_errHandler as message handler.

require "json"
require "stdint"
require "vqxlatorluautils"

vqxlatorlua_name = nil
vqxlatorlua_xlator = nil
vqxlatorlua_settings = {}

function vqxlatorlua_errHandler(errorIn)
  return errorIn .. "\n" .. debug.traceback()
end

-- The script folders of "vqxlatorlua_path" (';'-separated, each with its
-- path variables expanded) as a package.path of "<folder>/?.lua" entries.
local function searchPath(folders)
  local entries = {}
  for folder in string.gmatch(folders, "[^;]+") do
    folder = string.gsub(vqxlatorluautils.expandPath(vqxlatorlua_name, folder), "\\", "/")
    if string.sub(folder, -1) ~= "/" then
      folder = folder .. "/"
    end
    entries[#entries + 1] = folder .. "?.lua"
  end
  return table.concat(entries, ";")
end

function vqxlatorlua_setupEnv(name, registrationInfo)
  local info = json.decode(registrationInfo)
  vqxlatorlua_name = name
  if info.vqxlatorlua_path == nil then
    package.path = ""
  else
    package.path = searchPath(info.vqxlatorlua_path)
  end
  package.cpath = ""
  vqxlatorlua_xlator = require(info.vqxlatorlua_xlator)
  if info.vqxlatorlua_settings ~= nil then
    vqxlatorlua_settings = info.vqxlatorlua_settings
  end
end
