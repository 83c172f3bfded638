-- Language names: three-letter codes and the long names of the language
-- folders. "zzz" is a language that exists only for testing.

vqmxl_utilities = {}

local longNames = {
  eng = "English", fra = "French", deu = "German", jpn = "Japanese", kor = "Korean", chs = "ChineseS",
  zzz = "Zzzzzzz",
}

local shortNames = {
  English = "eng", French = "fra", German = "deu", Japanese = "jpn", Korean = "kor", ChineseS = "chs",
}

-- nil for a name outside the table.
function vqmxl_utilities.convertLangShortToLong(shortname)
  return longNames[shortname]
end

function vqmxl_utilities.convertLangLongToShort(longname)
  return shortNames[longname]
end
