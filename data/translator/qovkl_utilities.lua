-- Three-letter language codes and the language folder names of the error texts.
local qovkl_utilities = {}

local shortToLong = {
  eng = "English", jpn = "Japanese", chs = "ChineseS", fra = "French", deu = "German", kor = "Korean",
  zzz = "Zzzzzzz", -- a folder that never exists
}
local longToShort = {}
for short, long in pairs(shortToLong) do
  if short ~= "zzz" then longToShort[long] = short end
end

function qovkl_utilities.convertLangShortToLong(shortname)
  return shortToLong[shortname]
end

function qovkl_utilities.convertLangLongToShort(longname)
  return longToShort[longname]
end

return qovkl_utilities
