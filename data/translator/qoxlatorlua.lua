-- The host's set-up of the translator environment, and its error handler.
local json = require("json")
require("stdint")
require("qoxlatorluautils")

qoxlatorlua_name = nil
qoxlatorlua_xlator = nil
qoxlatorlua_settings = {}

-- The first error message, a newline and the stack.
function qoxlatorlua_errHandler(errorIn)
  return tostring(errorIn) .. "\n" .. debug.traceback()
end

function qoxlatorlua_setupEnv(name, registrationInfo)
  local registration = json.decode(registrationInfo)
  qoxlatorlua_name = name

  -- Modules come from disk only when the registration names folders.
  local searchPath = registration.qoxlatorlua_path
  if searchPath == nil then
    package.path = ""
  else
    local pieces = {}
    for piece in string.gmatch(searchPath, "[^;]+") do
      local folder = (string.gsub(qoxlatorluautils.expandPath(qoxlatorlua_name, piece), "\\", "/"))
      if string.sub(folder, -1) ~= "/" then folder = folder .. "/" end
      pieces[#pieces + 1] = folder .. "?.lua"
    end
    package.path = table.concat(pieces, ";")
  end
  package.cpath = ""

  qoxlatorlua_xlator = require(registration.qoxlatorlua_xlator)
  if registration.qoxlatorlua_settings ~= nil then
    qoxlatorlua_settings = registration.qoxlatorlua_settings
  end
end
