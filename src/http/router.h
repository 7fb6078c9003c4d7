// The route table and the argument filling of handlers.
//
// A handler is a plain function whose parameters say what it needs; the router
// fills them from the request in parameter order before calling it, and answers
// the request itself when one cannot be filled:
//   State           a copy of the shared state (cheap: reference-counted parts)
//   PathParam       the ":id" segment of the path
//   a query record  (has query_schema())  400 "Failed to deserialize query string: ..."
//   a body record   (has schema())        415 / 413 / 400 / 422 as the decoder says
//   boost::json::value                    any JSON body
//   RawBody         the raw bytes, any content type
//   JsonText        the raw bytes of a body sent as JSON (415 otherwise), for a
//                   handler that answers malformed JSON in its own protocol
//   a header record (has header_name)  the first value of that header, if any
// State comes first, then the path parameter or query, then the body: the body is
// read last and only once, and never when an earlier argument was refused.
#pragma once

#include "http/query.h"
#include "http/response.h"
#include "json/decode.h"

#include <boost/json/value.hpp>

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace http {

inline constexpr std::size_t kBodyLimit = 104'857'600;

enum class Method { Get, Post, Delete, Other };

struct RawBody {
  std::string bytes;
};
struct JsonText {
  std::string bytes;
};
struct PathParam {
  std::string value;
};

// What argument filling sees of a request. The server implements it.
class RequestContext {
 public:
  virtual ~RequestContext() = default;
  virtual std::string_view query() const = 0;
  virtual std::optional<std::string_view> header(std::string_view name) const = 0;
  virtual const std::string& path_param() const = 0;
  // Reads the whole body under kBodyLimit; refusals are 413 / 400 answers.
  virtual std::expected<std::string, Response> read_body() = 0;
};

// JSON body road: content type, body, decoding. Returns the refusal on failure.
std::optional<Response> check_json_content_type(const RequestContext& ctx);
Response refusal_for(const json::DecodeFailure& f);
std::expected<boost::json::value, Response> read_json_value(RequestContext& ctx);

template <json::HasSchema T>
std::expected<T, Response> read_json_body(RequestContext& ctx) {
  if (auto bad = check_json_content_type(ctx)) return std::unexpected(std::move(*bad));
  auto body = ctx.read_body();
  if (!body) return std::unexpected(std::move(body.error()));
  auto rec = json::decode_record<T>(*body, json::DecodeMode::Body);
  if (!rec) return std::unexpected(refusal_for(rec.error()));
  return std::move(*rec);
}

// A request header a handler reads: `header_name` names it, `value` holds its
// first occurrence (none when the request has none).
template <class P>
concept HeaderRecord = requires(P p) {
  { P::header_name } -> std::convertible_to<std::string_view>;
  { p.value } -> std::same_as<std::optional<std::string>&>;
};

template <class State>
struct Extract {
  template <class P>
  static std::expected<P, Response> get(RequestContext& ctx, const State& st) {
    if constexpr (std::is_same_v<P, State>) {
      return st;
    } else if constexpr (HeaderRecord<P>) {
      P h;
      if (auto v = ctx.header(P::header_name)) h.value = std::string(*v);
      return h;
    } else if constexpr (std::is_same_v<P, PathParam>) {
      return PathParam{ctx.path_param()};
    } else if constexpr (HasQuerySchema<P>) {
      auto q = decode_query<P>(ctx.query());
      if (!q) return std::unexpected(text_reply(400, "Failed to deserialize query string: " + q.error()));
      return std::move(*q);
    } else if constexpr (json::HasSchema<P>) {
      return read_json_body<P>(ctx);
    } else if constexpr (std::is_same_v<P, boost::json::value>) {
      return read_json_value(ctx);
    } else if constexpr (std::is_same_v<P, RawBody>) {
      auto b = ctx.read_body();
      if (!b) return std::unexpected(std::move(b.error()));
      return RawBody{std::move(*b)};
    } else if constexpr (std::is_same_v<P, JsonText>) {
      if (auto bad = check_json_content_type(ctx)) return std::unexpected(std::move(*bad));
      auto b = ctx.read_body();
      if (!b) return std::unexpected(std::move(b.error()));
      return JsonText{std::move(*b)};
    } else {
      static_assert(sizeof(P) == 0, "handler parameter of a kind the router cannot fill");
    }
  }
};

template <class State>
class Router {
 public:
  using Handler = std::function<Response(RequestContext&, const State&)>;

  struct Route {
    std::string path;  // "/api/pad-presets/:id" for a parameter segment
    Method method;
    Handler handler;
    bool reads_body;
  };

  template <class R, class... A>
  void add(Method m, std::string path, R (*fn)(A...)) {
    constexpr bool reads_body =
        ((json::HasSchema<std::decay_t<A>> || std::is_same_v<std::decay_t<A>, RawBody> ||
          std::is_same_v<std::decay_t<A>, JsonText> || std::is_same_v<std::decay_t<A>, boost::json::value>) ||
         ...);
    routes_.push_back(Route{std::move(path), m, wrap<R, A...>(fn), reads_body});
  }
  template <class F>
  void get(std::string path, F fn) { add(Method::Get, std::move(path), fn); }
  template <class F>
  void post(std::string path, F fn) { add(Method::Post, std::move(path), fn); }
  template <class F>
  void del(std::string path, F fn) { add(Method::Delete, std::move(path), fn); }

  const std::vector<Route>& routes() const { return routes_; }

 private:
  template <class R, class... A>
  static Handler wrap(R (*fn)(A...)) {
    return [fn](RequestContext& ctx, const State& st) -> Response {
      std::tuple<std::optional<std::decay_t<A>>...> args;
      std::optional<Response> refusal;
      auto fill = [&]<std::size_t I>() {
        if (refusal) return;
        using P = std::tuple_element_t<I, std::tuple<std::decay_t<A>...>>;
        auto r = Extract<State>::template get<P>(ctx, st);
        if (!r) refusal = std::move(r.error());
        else std::get<I>(args).emplace(std::move(*r));
      };
      [&]<std::size_t... I>(std::index_sequence<I...>) {
        (fill.template operator()<I>(), ...);
      }(std::index_sequence_for<A...>{});
      if (refusal) return std::move(*refusal);
      return std::apply([&](auto&... o) { return fn(std::move(*o)...); }, args);
    };
  }

  std::vector<Route> routes_;
};

}  // namespace http
