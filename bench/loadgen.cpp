// Keep-alive HTTP/1.1 load generator for the delivery benchmarks: each
// connection runs in its own thread and repeats GET requests picked at random
// (seeded, so two servers see the same sequence) from a list of targets.
//
//   vl_loadgen [-H "Name: value"]... [-B MS FILE] HOST PORT SECONDS CONNECTIONS TARGETS_FILE
//
// TARGETS_FILE: one target per line, "PATH SIZE MODE", MODE "whole" or
// "range" (a random single range of up to 1 MiB inside SIZE bytes).
// -H adds a header to every request; -B writes, for each MS milliseconds of
// the run, "START_MS REQUESTS MAX_US" of the requests that began in them.
// Prints one line: requests, bytes, errors, seconds, requests/s, MB/s and
// latency percentiles in microseconds.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kMaxRange = 1 << 20;
constexpr std::size_t kBuffer = 1 << 18;

struct Target {
  std::string path;
  std::uint64_t size = 0;
  bool range = false;
};

struct Totals {
  std::atomic<std::uint64_t> requests{0}, bytes{0}, errors{0};
};

int connect_to(const sockaddr_in& addr) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool send_all(int fd, const std::string& s) {
  std::size_t off = 0;
  while (off < s.size()) {
    ssize_t n = send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
    if (n <= 0) return false;
    off += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads one response; returns its status (0 on a broken connection) and adds
// the body length to *body.
int read_response(int fd, std::vector<char>& buf, std::uint64_t* body) {
  std::string head;
  std::size_t end = std::string::npos;
  while ((end = head.find("\r\n\r\n")) == std::string::npos) {
    ssize_t n = recv(fd, buf.data(), 4096, 0);
    if (n <= 0) return 0;
    head.append(buf.data(), static_cast<std::size_t>(n));
  }
  int status = std::atoi(head.c_str() + 9);
  std::uint64_t length = 0;
  for (std::size_t at = 0; (at = head.find('\n', at)) != std::string::npos && at < end;) {
    ++at;
    if (strncasecmp(head.c_str() + at, "content-length:", 15) == 0)
      length = std::strtoull(head.c_str() + at + 15, nullptr, 10);
  }
  std::uint64_t have = head.size() - (end + 4);
  while (have < length) {
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), length - have));
    ssize_t n = recv(fd, buf.data(), want, 0);
    if (n <= 0) return 0;
    have += static_cast<std::uint64_t>(n);
  }
  *body += length;
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::string headers;
  long bucket_ms = 0;
  std::string bucket_file;
  int at = 1;
  for (; at < argc && argv[at][0] == '-'; ++at) {
    std::string opt = argv[at];
    if (opt == "-H" && at + 1 < argc) {
      headers += std::string(argv[++at]) + "\r\n";
    } else if (opt == "-B" && at + 2 < argc) {
      bucket_ms = std::atol(argv[++at]);
      bucket_file = argv[++at];
    } else {
      break;
    }
  }
  if (argc - at != 5 || (!bucket_file.empty() && bucket_ms <= 0)) {
    std::fprintf(stderr, "usage: %s [-H HEADER]... [-B MS FILE] HOST PORT SECONDS CONNECTIONS TARGETS_FILE\n", argv[0]);
    return 2;
  }
  char** pos = argv + at;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(std::atoi(pos[1])));
  inet_pton(AF_INET, pos[0], &addr.sin_addr);
  double seconds = std::atof(pos[2]);
  int connections = std::atoi(pos[3]);
  std::vector<Target> targets;
  {
    std::ifstream in(pos[4]);
    Target t;
    std::string mode;
    while (in >> t.path >> t.size >> mode) {
      t.range = mode == "range";
      targets.push_back(t);
    }
  }
  if (targets.empty()) return 2;

  Totals totals;
  std::mutex merge;
  std::vector<std::uint32_t> latencies;  // microseconds
  std::size_t buckets = bucket_ms > 0 ? static_cast<std::size_t>(seconds * 1000 / bucket_ms) + 2 : 0;
  std::vector<std::uint64_t> bucket_count(buckets), bucket_max(buckets);
  auto start = std::chrono::steady_clock::now();
  auto stop =
      start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
  std::vector<std::thread> threads;
  for (int c = 0; c < connections; ++c) {
    threads.emplace_back([&, c] {
      std::mt19937_64 rng(1000 + c);
      std::vector<char> buf(kBuffer);
      std::vector<std::uint32_t> mine;
      std::vector<std::uint64_t> my_count(buckets), my_max(buckets);
      int fd = connect_to(addr);
      while (std::chrono::steady_clock::now() < stop) {
        if (fd < 0) {
          totals.errors++;
          fd = connect_to(addr);
          if (fd < 0) break;
        }
        const Target& t = targets[rng() % targets.size()];
        std::string req = "GET " + t.path + " HTTP/1.1\r\nHost: bench\r\n" + headers;
        int want = 200;
        if (t.range && t.size > 1) {
          std::uint64_t len = 1 + rng() % std::min<std::uint64_t>(kMaxRange, t.size - 1);
          std::uint64_t from = rng() % (t.size - len + 1);
          req += "Range: bytes=" + std::to_string(from) + "-" + std::to_string(from + len - 1) + "\r\n";
          want = 206;
        }
        req += "\r\n";
        std::uint64_t body = 0;
        auto began = std::chrono::steady_clock::now();
        int status = send_all(fd, req) ? read_response(fd, buf, &body) : 0;
        auto took =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - began).count();
        if (status != want) {
          totals.errors++;
          close(fd);
          fd = -1;
          continue;
        }
        totals.requests++;
        totals.bytes += body;
        mine.push_back(static_cast<std::uint32_t>(took));
        if (buckets) {
          auto b = static_cast<std::size_t>(
              std::chrono::duration_cast<std::chrono::milliseconds>(began - start).count() / bucket_ms);
          if (b < buckets) {
            my_count[b]++;
            my_max[b] = std::max<std::uint64_t>(my_max[b], static_cast<std::uint64_t>(took));
          }
        }
      }
      if (fd >= 0) close(fd);
      std::lock_guard lock(merge);
      latencies.insert(latencies.end(), mine.begin(), mine.end());
      for (std::size_t b = 0; b < buckets; ++b) {
        bucket_count[b] += my_count[b];
        bucket_max[b] = std::max(bucket_max[b], my_max[b]);
      }
    });
  }
  for (auto& t : threads) t.join();
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::sort(latencies.begin(), latencies.end());
  auto pct = [&](double p) -> unsigned long long {
    if (latencies.empty()) return 0;
    return latencies[std::min(latencies.size() - 1, static_cast<std::size_t>(p / 100 * (latencies.size() - 1) + 0.5))];
  };
  if (buckets) {
    std::FILE* f = std::fopen(bucket_file.c_str(), "w");
    if (!f) return 2;
    for (std::size_t b = 0; b < buckets; ++b)
      if (bucket_count[b])
        std::fprintf(f, "%llu %llu %llu\n", static_cast<unsigned long long>(b * bucket_ms),
                     static_cast<unsigned long long>(bucket_count[b]), static_cast<unsigned long long>(bucket_max[b]));
    std::fclose(f);
  }
  std::printf(
      "requests=%llu bytes=%llu errors=%llu seconds=%.3f rps=%.1f mbps=%.1f p50_us=%llu p99_us=%llu "
      "p999_us=%llu max_us=%llu\n",
      static_cast<unsigned long long>(totals.requests.load()), static_cast<unsigned long long>(totals.bytes.load()),
      static_cast<unsigned long long>(totals.errors.load()), took, totals.requests / took, totals.bytes / took / 1e6,
      pct(50), pct(99), pct(99.9), pct(100));
  return 0;
}
