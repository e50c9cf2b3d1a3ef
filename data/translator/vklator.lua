-- The switch translator: the text of an error code, and the rendered details of a status.
-- Texts are stored in the code page of their language; each is converted to UTF-8 from the code
-- page of the language it was taken from (an English fallback from English's).
local cjson = require("cjson")
local utils = require("qovkl_utilities")

local vklator = {}

vklator.ThreeLetterLngStrings = { "eng", "fra", "deu", "jpn", "kor", "chs" }

local ENGLISH = 0
local NOT_FOUND = "Error description not found"
local UNSUPPORTED_FORMAT = -52029

local attributeUsages = {
  kUsageTypeAttributeId = true,
  kUsageTypeAttributeIdentifier = true,
  kUsageTypeAffectedAttribute = true,
  kUsageTypeConflictingAttr = true,
  kUsageTypeConflictingProperty = true,
}

local function threeLetterCode(lang)
  return vklator.ThreeLetterLngStrings[lang + 1] or "zzz"
end

local function tryRequire(name)
  local ok, module = pcall(require, name)
  if ok then return module end
  return nil
end

-- A table of lang3, else its English one; returns the table and the language its texts are in.
local function requireLocalised(prefix, lang3, lang)
  local module = tryRequire(prefix .. lang3)
  if module ~= nil then return module, lang end
  if lang3 ~= "eng" then
    module = tryRequire(prefix .. "eng")
    if module ~= nil then return module, ENGLISH end
  end
  return nil, lang
end

local function findInDir(folder, code)
  local ok, desc = pcall(qoxlatorluautils.findErrorDescriptionFromDir, folder, code)
  if ok then return desc end
  return nil
end

local function findInErrorsDir(folder, code, lang)
  local ok, desc = pcall(qoxlatorluautils.findErrorDescriptionFromErrorsDir, folder, code, lang)
  if ok then return desc end
  return nil
end

function vklator.getStaticDesc(code, lang, ade)
  local lang3 = threeLetterCode(lang)
  local languageFolder = utils.convertLangShortToLong(lang3)
  local settings = qoxlatorlua_settings
  local errorsFolder = qoxlatorluautils.expandPath(qoxlatorlua_name, settings.qoSharedErrorsDir)
  code = qovkl_unmapErrorCode(code)

  local desc, descLang
  local errorsTable, tableLang = requireLocalised("errors_", lang3, lang)
  if errorsTable ~= nil then
    desc, descLang = errorsTable.getString(code), tableLang
  end

  if desc == nil and settings.HXErrorsDir ~= nil and settings.driverName ~= nil then
    local driverFolder = qoxlatorluautils.expandPath(qoxlatorlua_name, settings.HXErrorsDir) .. "\\" ..
                         settings.driverName .. "\\"
    desc, descLang = findInDir(driverFolder .. languageFolder, code), lang
    if desc == nil and languageFolder ~= "English" then
      desc, descLang = findInDir(driverFolder .. "English", code), ENGLISH
    end
  end
  if desc == nil then
    desc, descLang = findInErrorsDir(errorsFolder, code, lang), lang
  end
  if desc == nil then
    desc, descLang = findInErrorsDir(errorsFolder, code, ENGLISH), ENGLISH
  end
  if desc == nil then
    desc, descLang = NOT_FOUND, lang
  end

  -- A language outside the six fails here, whichever folder answered.
  if lang3 == "zzz" then return qoxlatorluautils.mbsToUtf8(lang, desc) end
  return qoxlatorluautils.mbsToUtf8(descLang, desc)
end

local function valueText(value)
  if value == cjson.null then return "null" end
  return tostring(value)
end

function vklator.getDynamicDesc(errjson, lang, ade, format)
  if format ~= "json1" then return UNSUPPORTED_FORMAT end

  local errorContext = cjson.decode(errjson)
  local lang3 = threeLetterCode(lang)
  if lang3 == "zzz" then lang = ENGLISH end
  local driverName = qoxlatorlua_settings.driverName
  local internalError = ""

  local attributeTable, attributeLang
  if driverName ~= nil then
    local name = driverName .. "_attributes_" .. lang3
    attributeTable, attributeLang = tryRequire(name), lang
    if attributeTable == nil and lang3 ~= "eng" then
      name = driverName .. "_attributes_eng"
      attributeTable, attributeLang = tryRequire(name), ENGLISH
    end
    if attributeTable == nil then
      name = "qovkl_defaultAttrTable"
      attributeTable, attributeLang = tryRequire(name), lang
    end
    if attributeTable == nil then internalError = internalError .. "Cannot load " .. name .. "\n" end
  else
    attributeTable, attributeLang = tryRequire("qovkl_defaultAttrTable"), lang
    if attributeTable == nil then internalError = internalError .. "Cannot load qovkl_defaultAttrTable\n" end
  end
  local termTable, termLang = requireLocalised("commonTerms_", lang3, lang)

  local function termText(key)
    if type(key) ~= "string" then return "" end
    if termTable ~= nil then
      local text = termTable.getString(key)
      if text ~= nil then return qoxlatorluautils.mbsToUtf8(termLang, text) end
    end
    return key
  end

  -- {shortName, enums, lang} of an attribute number.
  local function getAttrib(n)
    local id = string.format("%08X", tonumber(n))
    if attributeTable ~= nil then
      local record = attributeTable.getAttribute(id)
      if record ~= nil then return record end
    end
    return { shortName = "0x" .. id, enums = {} }
  end

  local function convertEach(value, convert)
    if type(value) == "table" then
      local texts = {}
      for i, element in ipairs(value) do texts[i] = convert(element) end
      return texts
    end
    if value == nil then return nil end
    return convert(value)
  end

  local function usageValue(item)
    local valueType = item.value_type
    if type(valueType) ~= "table" then
      if attributeUsages[item.usage] then
        return convertEach(item.value, function(v)
          return qoxlatorluautils.mbsToUtf8(attributeLang, getAttrib(v).shortName)
        end)
      end
      return convertEach(item.value, valueText)
    end
    if valueType.type == "enum" then
      local enums = getAttrib(valueType.id).enums or {}
      return convertEach(item.value, function(v)
        local text = enums[valueText(v)]
        if text ~= nil then return qoxlatorluautils.mbsToUtf8(attributeLang, text) end
        return valueText(v)
      end)
    end
    return nil
  end

  local dynamic = {}
  local info = errorContext.translator_info
  if type(info) == "table" and type(info.ordered_data) == "table" then
    for _, item in ipairs(info.ordered_data) do
      local kind = item.type
      if kind == "usage" then
        dynamic[#dynamic + 1] = { type = "usage", key = termText(item.usage), value = usageValue(item) }
      elseif kind == "elaboration" or kind == "header" then
        dynamic[#dynamic + 1] = { type = kind, value = termText(item.usage) }
      elseif kind == "empty" then
        dynamic[#dynamic + 1] = { type = "empty" }
      end -- comments and unknown items are never shown
    end
  end

  local debugItems = {}
  local function addDebug(key, value)
    debugItems[#debugItems + 1] = { type = "usage", key = key, value = value }
  end
  if errorContext.component ~= nil then addDebug("Component", valueText(errorContext.component)) end
  if errorContext.file ~= nil then addDebug("File", valueText(errorContext.file)) end
  if errorContext.line ~= nil then addDebug("Line", valueText(errorContext.line)) end
  if internalError ~= "" then addDebug("internal_error_string", internalError) end

  errorContext.translator_info = nil
  errorContext.component = nil
  errorContext.file = nil
  errorContext.line = nil
  addDebug("rest_of_input_json", cjson.encode(errorContext))

  return cjson.encode({ dynamic = dynamic, debug = debugItems })
end

return vklator
