-- wrk script for the read selectors: REQ=getuserinfo|getlocaltable, N players p0..p{N-1}.
local n = tonumber(os.getenv("N") or "10000")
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
  return wrk.format(nil, nil, nil, "version=34&name=p" .. math.random(0, n - 1))
end
