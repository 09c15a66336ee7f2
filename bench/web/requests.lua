-- wrk script: bodies for twang-web as the game sends them, for players seeded with
-- --seed-players (id "p<n>", name "Player <n>", avatar n % 10 + 1).
-- Environment: TWANG_PLAYERS (how many were seeded), TWANG_KIND ("own" or "win"),
-- TWANG_KEY ("A,B,C", the server's key codes).
local players = tonumber(os.getenv("TWANG_PLAYERS") or "1000000")
local kind = os.getenv("TWANG_KIND") or "own"
local key = {}
for code in string.gmatch(os.getenv("TWANG_KEY") or "77,105,51", "%d+") do
  key[#key + 1] = tonumber(code)
end
local sep = string.char(20)

-- Percent-encoding of the UTF-8 (WTF-8) bytes of 16-bit units, as the form body carries them.
local function encode_units(units)
  local out = {}
  local function byte(b)
    local c = string.char(b)
    if c:match("[%w%*%-%._]") then out[#out + 1] = c else out[#out + 1] = string.format("%%%02X", b) end
  end
  for _, u in ipairs(units) do
    if u < 0x80 then
      byte(u)
    elseif u < 0x800 then
      byte(0xC0 + math.floor(u / 64)); byte(0x80 + u % 64)
    else
      byte(0xE0 + math.floor(u / 4096)); byte(0x80 + math.floor(u / 64) % 64); byte(0x80 + u % 64)
    end
  end
  return table.concat(out)
end

local function units_of(ascii)
  local units = {}
  for i = 1, #ascii do units[i] = ascii:byte(i) end
  return units
end

local function scramble(units)
  for i = 1, #units do
    local k = key[((i - 1) % 6) % 3 + 1]
    units[i] = (units[i] - k) % 65536
  end
  return units
end

local function own_body()
  local n = math.random(players)
  local value = "p" .. n .. sep .. "Player " .. n .. sep .. (n % 10 + 1)
  return "str=" .. encode_units(units_of(value))
end

local function win_body()
  local w = math.random(players)
  local l = math.random(players)
  if l == w then l = (w % players) + 1 end
  local value = "p" .. w .. sep .. "p" .. l .. sep .. (w % 10 + 1) .. sep .. (l % 10 + 1)
  return "str=" .. encode_units(scramble(units_of(value)))
end

local path = kind == "win" and "/set_win.php" or "/get_TL1.php"
local make = kind == "win" and win_body or own_body
local headers = { ["Content-Type"] = "application/x-www-form-urlencoded" }

function setup(thread)
  thread:set("seed", math.random(1, 1000000))
end

function init()
  math.randomseed(seed or os.time())
end

function request()
  return wrk.format("POST", path, headers, make())
end

function done(summary, latency, requests)
  local errors = summary.errors.status + summary.errors.connect + summary.errors.read +
                 summary.errors.write + summary.errors.timeout
  io.write(string.format("TWANG rps=%.0f p99_ms=%.3f errors=%d requests=%d\n",
    summary.requests / (summary.duration / 1e6), latency:percentile(99) / 1000, errors,
    summary.requests))
end
