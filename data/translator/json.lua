-- "json" over lua-cjson: decode raises on text that is not JSON.
local cjson = require("cjson")

local json = {}
json.null = cjson.null

function json.decode(text)
  return cjson.decode(text)
end

function json.encode(value)
  return cjson.encode(value)
end

return json
