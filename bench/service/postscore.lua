-- wrk script for postscore: random player of N, a time of 30 to 60 s (better than every
-- seeded time of 60 to 120 s on a first post), the 62 s run in the file RECORD; or, with
-- SCORE set, that time (a real run's, RECORD then holding that run).
local n = tonumber(os.getenv("N") or "10000")
local circuit = os.getenv("CIRCUIT") or "0"
local score = tonumber(os.getenv("SCORE") or "")
local f = assert(io.open(os.getenv("RECORD"), "r"))
local record = f:read("*a")
f:close()
local threads = 0

function setup(thread)
  thread:set("tid", threads)
  threads = threads + 1
end

function init(args)
  math.randomseed(os.time() * 1000 + (tid or 0) * 7919)
  wrk.method = "POST"
  wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"
end

function request()
  local i = math.random(0, n - 1)
  local body = "version=34&name=p" .. i .. "&circuit=" .. circuit .. "&score=" .. (score or math.random(30000, 59999)) ..
      "&car=0&colors=0&record=" .. record .. "&token=t" .. i
  return wrk.format(nil, nil, nil, body)
end
