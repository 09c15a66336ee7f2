-- wrk script: the public pages against the game's top list, for players seeded with
-- --seed-players (id "p<n>", name "Player <n>", avatar n % 10 + 1).
-- Environment: TWANG_PLAYERS (how many were seeded), TWANG_KIND: "toplist" (POST /get_TL.php
-- as the game sends it), "ladder" (GET / as browsers ask for it, half in English and half in
-- Russian, taking gzip), "pages" (a random page of the ladder), "player" (a random player's page).
local players = tonumber(os.getenv("TWANG_PLAYERS") or "100000")
local kind = os.getenv("TWANG_KIND") or "ladder"
local sep = string.char(20)
local form = { ["Content-Type"] = "application/x-www-form-urlencoded" }
-- As browsers ask: with their languages, and taking compressed answers.
local english = { ["Accept-Language"] = "en-US,en;q=0.9", ["Accept-Encoding"] = "gzip, deflate, br" }
local russian = { ["Accept-Language"] = "ru-RU,ru;q=0.9,en;q=0.8", ["Accept-Encoding"] = "gzip, deflate, br" }

local function language()
  return math.random(2) == 1 and english or russian
end

local function toplist()
  local n = math.random(players)
  local value = "p" .. n .. sep .. "Player%20" .. n .. sep .. (n % 10 + 1)
  return wrk.format("POST", "/get_TL.php", form, "str=" .. value:gsub(sep, "%%14"))
end

local make = {
  toplist = toplist,
  ladder = function() return wrk.format("GET", "/", language()) end,
  pages = function()
    local last = math.max(1, math.floor((players + 99) / 100))
    return wrk.format("GET", "/?page=" .. math.random(last), language())
  end,
  player = function() return wrk.format("GET", "/player/p" .. math.random(players), language()) end,
}

function setup(thread)
  thread:set("seed", math.random(1, 1000000))
end

function init()
  math.randomseed(seed or os.time())
end

function request()
  return make[kind]()
end

function done(summary, latency, requests)
  local errors = summary.errors.status + summary.errors.connect + summary.errors.read +
                 summary.errors.write + summary.errors.timeout
  io.write(string.format("TWANG rps=%.0f p99_ms=%.3f errors=%d requests=%d bytes=%d\n",
    summary.requests / (summary.duration / 1e6), latency:percentile(99) / 1000, errors,
    summary.requests, summary.bytes))
end
