// The floor under the interpreter's calls: a stripped interpreter that runs
// the same instruction words as bench_engine_interp's BM_Fib27 and
// BM_NumberCommandCalls/1, on the same 16-byte values, dispatched the same
// way, and does only what those two programs need. It has no hooks and no
// polls, never grows the stack or the call records, keeps no top, collects
// nothing, checks no GOSUB, upvalue or error state, and reads each global
// through a slot found before the run instead of searching the global table.
// What the engine takes beyond these times is what those duties cost it.
//
// The second floor is that of the translated form: the same instruction
// words translated before the run into records that hold their handler's
// address, registers as byte offsets, constants and globals as addresses and
// a comparison's jump target, so that a dispatch is one load and one jump and
// no operand is decoded; calls push a frame of three words. It is what the
// translated loop could reach without its duties (the stop flag, the gate,
// results and frames as the debug interface reads them, metamethods and
// errors handed over):
//
//     build/bench/bench_engine_floor
//     build/bench/bench_engine_interp --benchmark_filter='Fib27|NumberCommandCalls/1'
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/engine_protos.h"

namespace {

using namespace vkbench;

struct FloorProto {
  std::vector<uint32_t> code;
  std::vector<vkValue> k;         // numbers; nil where the constant is a name
  std::vector<vkValue*> globals;  // the global a name constant stands for
  std::vector<std::unique_ptr<FloorProto>> p;
  int frame = 0;
  int numparams = 0;
};

// What a function value points to: a script function or a command of one
// number.
struct FloorFunction {
  const FloorProto* proto;
  double (*number)(double);
};

struct FloorFrame {
  vkValue* base;
  const uint32_t* savedpc;
  const FloorProto* proto;
};

struct Floor {
  std::map<std::string, vkValue> globals;
  std::vector<std::unique_ptr<FloorFunction>> functions;
  std::unique_ptr<FloorProto> main;

  std::unique_ptr<FloorProto> build(const Func& f) {
    auto p = std::make_unique<FloorProto>();
    p->code = f.code;
    p->frame = f.maxstack;
    p->numparams = f.numparams;
    for (const Const& c : f.k) {
      vkValue v;
      if (c.isString) {
        vmSetNil(&v);
        p->globals.push_back(&globals[c.s]);
      } else {
        vmSetNumber(&v, c.n);
        p->globals.push_back(nullptr);
      }
      p->k.push_back(v);
    }
    for (const Func& sub : f.p) p->p.push_back(build(sub));
    return p;
  }

  void setCommand(const std::string& name, double (*number)(double)) {
    functions.push_back(std::make_unique<FloorFunction>(FloorFunction{nullptr, number}));
    vkValue& v = globals[name];
    v.tt = VK_TFUNCTION;
    v.v.p = functions.back().get();
  }

  double run();
};

double Floor::run() {
  static const void* const kDispatch[64] = {
      &&op_move, &&op_loadk,   &&op_bad,    &&op_bad,     &&op_bad, &&op_getglobal, &&op_bad, &&op_setglobal,
      &&op_bad,  &&op_bad,     &&op_bad,    &&op_add,     &&op_sub, &&op_bad,       &&op_bad, &&op_bad,
      &&op_bad,  &&op_bad,     &&op_bad,    &&op_bad,     &&op_bad, &&op_bad,       &&op_bad, &&op_bad,
      &&op_bad,  &&op_bad,     &&op_bad,    &&op_jmp,     &&op_bad, &&op_lt,        &&op_bad, &&op_bad,
      &&op_call, &&op_bad,     &&op_return, &&op_forloop, &&op_bad, &&op_bad,       &&op_bad, &&op_bad,
      &&op_bad,  &&op_closure, &&op_bad,    &&op_bad,     &&op_bad, &&op_bad,       &&op_bad, &&op_bad,
      &&op_bad,  &&op_bad,     &&op_bad,    &&op_bad,     &&op_bad, &&op_bad,       &&op_bad, &&op_bad,
      &&op_bad,  &&op_bad,     &&op_bad,    &&op_bad,     &&op_bad, &&op_bad,       &&op_bad, &&op_bad};
  std::vector<vkValue> stack(4096);
  std::vector<FloorFrame> frames(256);
  FloorFrame* ci = frames.data();
  const FloorProto* proto = main.get();
  vkValue* base = stack.data() + 1;
  for (int j = 0; j < proto->frame; j++) vmSetNil(&base[j]);
  *ci = {base, proto->code.data(), proto};
  const uint32_t* pc = proto->code.data();
  const vkValue* k = proto->k.data();
  vkValue* const* gl = proto->globals.data();
  uint32_t i;
  vkValue* ra;

#define RK(x) ((x) < kRKConstant ? base + (x) : k + (x) - kRKConstant)
#define NEXT()                 \
  do {                         \
    i = *pc++;                 \
    ra = base + vmArgA(i);     \
    goto* kDispatch[i & 0x3F]; \
  } while (0)
#define ARITH(op)                                                  \
  {                                                                \
    const vkValue* rb = RK(vmArgB(i));                             \
    const vkValue* rc = RK(vmArgC(i));                             \
    if (rb->tt != VK_TNUMBER || rc->tt != VK_TNUMBER) goto op_bad; \
    vmSetNumber(ra, rb->v.n op rc->v.n);                           \
    NEXT();                                                        \
  }

  NEXT();
op_move:
  *ra = base[vmArgB(i)];
  NEXT();
op_loadk:
  *ra = k[vmArgBx(i)];
  NEXT();
op_getglobal:
  *ra = *gl[vmArgBx(i)];
  NEXT();
op_setglobal:
  *gl[vmArgBx(i)] = *ra;
  NEXT();
op_add:
  ARITH(+)
op_sub:
  ARITH(-)
op_jmp:
  pc += vmJumpOffset(i);
  NEXT();
op_lt: {
  const vkValue* rb = RK(vmArgB(i));
  const vkValue* rc = RK(vmArgC(i));
  if (rb->tt != VK_TNUMBER || rc->tt != VK_TNUMBER) goto op_bad;
  if ((rb->v.n < rc->v.n) != vmArgA(i))
    pc++;
  else
    pc += vmJumpOffset(*pc) + 1;
  NEXT();
}
op_forloop: {
  if (ra->tt != VK_TNUMBER || ra[1].tt != VK_TNUMBER || ra[2].tt != VK_TNUMBER) goto op_bad;
  double step = ra[2].v.n;
  double idx = ra->v.n + step;
  if (step > 0 ? idx <= ra[1].v.n : idx >= ra[1].v.n) {
    ra->v.n = idx;
    pc += vmArgSBx(i);
  }
  NEXT();
}
op_closure: {
  functions.push_back(std::make_unique<FloorFunction>(FloorFunction{proto->p[vmArgBx(i)].get(), nullptr}));
  ra->tt = VK_TFUNCTION;
  ra->v.p = functions.back().get();
  NEXT();
}
op_call: {
  if (ra->tt != VK_TFUNCTION) goto op_bad;
  const FloorFunction* f = static_cast<const FloorFunction*>(ra->v.p);
  int b = vmArgB(i);
  if (f->number) {
    if (b != 2 || ra[1].tt != VK_TNUMBER || vmArgC(i) != 2) goto op_bad;
    vmSetNumber(ra, f->number(ra[1].v.n));
    NEXT();
  }
  ci->savedpc = pc;
  proto = f->proto;
  vkValue* args = ra + b;
  base = ra + 1;
  if (args > base + proto->numparams) args = base + proto->numparams;
  for (vkValue* top = base + proto->frame; args < top; args++) vmSetNil(args);
  *++ci = {base, proto->code.data(), proto};
  pc = proto->code.data();
  k = proto->k.data();
  gl = proto->globals.data();
  NEXT();
}
op_return:  // one result, as both programs return
  if (ci == frames.data()) return ra->v.n;
  base[-1] = *ra;
  --ci;
  base = ci->base;
  pc = ci->savedpc;
  proto = ci->proto;
  k = proto->k.data();
  gl = proto->globals.data();
  NEXT();
op_bad:
  std::abort();
#undef RK
#undef NEXT
#undef ARITH
}


// One translated record: its handler, its operands decoded and resolved.
struct XRecord {
  const void* handler;
  int32_t a, b, c;                // registers as byte offsets from base, or counts
  const vkValue* k;               // a constant or global operand
  const XRecord* target;          // a jump's target
  const struct XProto* proto;     // CLOSURE's function
};

struct XProto {
  std::vector<XRecord> code;
  int frame = 0;
  int numparams = 0;
};

struct XFrame {
  char* base;
  const XRecord* pc;
};

// Translates [f]'s words with the handler addresses of [labels] (indexed by
// the floor's own record kinds), nested functions kept in [keep].
enum XKind { kXMove, kXLoadK, kXGetGlobal, kXSetGlobal, kXAddRR, kXSubRK, kXLtRKJump, kXJmp, kXForLoop, kXClosure,
             kXCall, kXReturn, kXCount };

std::unique_ptr<XProto> translateFloor(const FloorProto& f, const void* const* labels,
                                      std::vector<std::unique_ptr<XProto>>& keep) {
  auto x = std::make_unique<XProto>();
  x->frame = f.frame;
  x->numparams = f.numparams;
  std::vector<const XProto*> subs;
  for (const auto& sub : f.p) {
    keep.push_back(translateFloor(*sub, labels, keep));
    subs.push_back(keep.back().get());
  }
  x->code.resize(f.code.size());
  for (size_t j = 0; j < f.code.size(); j++) {
    uint32_t i = f.code[j];
    XRecord& r = x->code[j];
    r = {};
    r.a = vmArgA(i) * static_cast<int32_t>(sizeof(vkValue));
    int kind = kXCount;
    switch (vmOpcode(i)) {
      case OP_MOVE: kind = kXMove; r.b = vmArgB(i) * static_cast<int32_t>(sizeof(vkValue)); break;
      case OP_LOADK: kind = kXLoadK; r.k = &f.k[vmArgBx(i)]; break;
      case OP_GETGLOBAL: kind = kXGetGlobal; r.k = f.globals[vmArgBx(i)]; break;
      case OP_SETGLOBAL: kind = kXSetGlobal; r.k = f.globals[vmArgBx(i)]; break;
      case OP_ADD:
        kind = kXAddRR;
        r.b = vmArgB(i) * static_cast<int32_t>(sizeof(vkValue));
        r.c = vmArgC(i) * static_cast<int32_t>(sizeof(vkValue));
        if (vmArgB(i) >= kRKConstant || vmArgC(i) >= kRKConstant) std::abort();
        break;
      case OP_SUB:
        kind = kXSubRK;
        r.b = vmArgB(i) * static_cast<int32_t>(sizeof(vkValue));
        if (vmArgB(i) >= kRKConstant || vmArgC(i) < kRKConstant) std::abort();
        r.k = &f.k[vmArgC(i) - kRKConstant];
        break;
      case OP_LT:
        kind = kXLtRKJump;
        if (vmArgB(i) >= kRKConstant || vmArgC(i) < kRKConstant) std::abort();
        r.b = vmArgB(i) * static_cast<int32_t>(sizeof(vkValue));
        r.k = &f.k[vmArgC(i) - kRKConstant];
        r.c = vmArgA(i);
        r.target = &x->code[j + 2 + vmJumpOffset(f.code[j + 1])];
        break;
      case OP_JMP: kind = kXJmp; r.target = &x->code[j + 1 + vmJumpOffset(i)]; break;
      case OP_FORLOOP: kind = kXForLoop; r.target = &x->code[j + 1 + vmArgSBx(i)]; break;
      case OP_CLOSURE: kind = kXClosure; r.proto = subs[vmArgBx(i)]; break;
      case OP_CALL: kind = kXCall; r.b = vmArgB(i); r.c = vmArgC(i); break;
      case OP_RETURN: kind = kXReturn; break;
      default: std::abort();
    }
    r.handler = labels[kind];
  }
  return x;
}

// What a function value points to in the translated floor.
struct XFunction {
  const XProto* proto;
  double (*number)(double);
};

struct XFloor {
  Floor names;  // the globals and the programs' words
  std::vector<std::unique_ptr<XProto>> protos;
  std::vector<std::unique_ptr<XFunction>> functions;
  const XProto* main = nullptr;

  void setCommand(const std::string& name, double (*number)(double)) {
    functions.push_back(std::make_unique<XFunction>(XFunction{nullptr, number}));
    vkValue& v = names.globals[name];
    v.tt = VK_TFUNCTION;
    v.v.p = functions.back().get();
  }

  double run(const Func* program);
};

double XFloor::run(const Func* program) {
  static const void* const kLabels[kXCount] = {&&x_move,    &&x_loadk,     &&x_getglobal, &&x_setglobal,
                                               &&x_addrr,   &&x_subrk,     &&x_ltrkjump,  &&x_jmp,
                                               &&x_forloop, &&x_closure,   &&x_call,      &&x_return};
  if (program) {  // translation, before the runs
    names.main = names.build(*program);
    protos.push_back(translateFloor(*names.main, kLabels, protos));
    main = protos.back().get();
    return 0;
  }
  std::vector<vkValue> stack(4096);
  std::vector<XFrame> frames(256);
  XFrame* fr = frames.data();
  char* base = reinterpret_cast<char*>(stack.data() + 1);
  for (int j = 0; j < main->frame; j++) vmSetNil(reinterpret_cast<vkValue*>(base) + j);
  const XRecord* pc = main->code.data();
  const XRecord* x;

#define R(off) (reinterpret_cast<vkValue*>(base + (off)))
#define NEXT()             \
  do {                     \
    x = pc++;              \
    goto* x->handler;      \
  } while (0)

  NEXT();
x_move:
  *R(x->a) = *R(x->b);
  NEXT();
x_loadk:
  *R(x->a) = *x->k;
  NEXT();
x_getglobal:
  *R(x->a) = *x->k;
  NEXT();
x_setglobal:
  *const_cast<vkValue*>(x->k) = *R(x->a);
  NEXT();
x_addrr: {
  const vkValue* rb = R(x->b);
  const vkValue* rc = R(x->c);
  if (rb->tt != VK_TNUMBER || rc->tt != VK_TNUMBER) std::abort();
  vmSetNumber(R(x->a), rb->v.n + rc->v.n);
  NEXT();
}
x_subrk: {
  const vkValue* rb = R(x->b);
  if (rb->tt != VK_TNUMBER) std::abort();
  vmSetNumber(R(x->a), rb->v.n - x->k->v.n);
  NEXT();
}
x_ltrkjump: {
  const vkValue* rb = R(x->b);
  if (rb->tt != VK_TNUMBER) std::abort();
  if ((rb->v.n < x->k->v.n) != x->c)
    pc++;
  else
    pc = x->target;
  NEXT();
}
x_jmp:
  pc = x->target;
  NEXT();
x_forloop: {
  vkValue* ra = R(x->a);
  if (ra->tt != VK_TNUMBER || ra[1].tt != VK_TNUMBER || ra[2].tt != VK_TNUMBER) std::abort();
  double step = ra[2].v.n;
  double idx = ra->v.n + step;
  if (step > 0 ? idx <= ra[1].v.n : idx >= ra[1].v.n) {
    ra->v.n = idx;
    pc = x->target;
  }
  NEXT();
}
x_closure: {
  functions.push_back(std::make_unique<XFunction>(XFunction{x->proto, nullptr}));
  vkValue* ra = R(x->a);
  ra->tt = VK_TFUNCTION;
  ra->v.p = functions.back().get();
  NEXT();
}
x_call: {
  vkValue* ra = R(x->a);
  if (ra->tt != VK_TFUNCTION) std::abort();
  const XFunction* f = static_cast<const XFunction*>(ra->v.p);
  if (f->number) {
    if (x->b != 2 || ra[1].tt != VK_TNUMBER || x->c != 2) std::abort();
    vmSetNumber(ra, f->number(ra[1].v.n));
    NEXT();
  }
  const XProto* p = f->proto;
  *fr++ = {base, pc};
  vkValue* args = ra + x->b;
  vkValue* nbase = ra + 1;
  if (args > nbase + p->numparams) args = nbase + p->numparams;
  for (vkValue* top = nbase + p->frame; args < top; args++) vmSetNil(args);
  base = reinterpret_cast<char*>(nbase);
  pc = p->code.data();
  NEXT();
}
x_return:  // one result, as both programs return
  if (fr == frames.data()) return R(x->a)->v.n;
  R(-static_cast<int32_t>(sizeof(vkValue)))[0] = *R(x->a);
  --fr;
  base = fr->base;
  pc = fr->pc;
  NEXT();
#undef R
#undef NEXT
}

double half(double x) { return x / 2; }

void BM_Fib27Floor(benchmark::State& state) {
  Floor floor;
  floor.main = floor.build(fibProgram(27));
  for (auto _ : state)
    if (floor.run() != 196418) state.SkipWithError("wrong result");
}
BENCHMARK(BM_Fib27Floor)->Unit(benchmark::kMillisecond);

void BM_NumberCommandCallsFloor(benchmark::State& state) {
  Floor floor;
  floor.setCommand("half", half);
  floor.main = floor.build(halfLoopProgram());
  for (auto _ : state)
    if (floor.run() != 1e6 * (1e6 + 1) / 4) state.SkipWithError("wrong result");
}
BENCHMARK(BM_NumberCommandCallsFloor)->Unit(benchmark::kMillisecond);

void BM_Fib27TranslatedFloor(benchmark::State& state) {
  XFloor floor;
  const Func program = fibProgram(27);
  floor.run(&program);
  for (auto _ : state)
    if (floor.run(nullptr) != 196418) state.SkipWithError("wrong result");
}
BENCHMARK(BM_Fib27TranslatedFloor)->Unit(benchmark::kMillisecond);

void BM_NumberCommandCallsTranslatedFloor(benchmark::State& state) {
  XFloor floor;
  floor.setCommand("half", half);
  const Func program = halfLoopProgram();
  floor.run(&program);
  for (auto _ : state)
    if (floor.run(nullptr) != 1e6 * (1e6 + 1) / 4) state.SkipWithError("wrong result");
}
BENCHMARK(BM_NumberCommandCallsTranslatedFloor)->Unit(benchmark::kMillisecond);

}  // namespace
