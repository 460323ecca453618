#include "script/ScriptParser.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "core/Core.h"
#include "core/String.h"
#include "script/ParseTree.h"
#include "script/ArgumentsImp.h"
#include "script/ScriptMessage.h"
#include "script/ScriptScanner.h"

namespace MRV2 {

namespace {

// Nonterminal symbols, numbered after the terminals and the error symbol.
enum Symbol : int {
  kArgument = 14,
  kArguments = 15,
  kCall = 16,
  kChain = 17,
  kStatement = 18,
};

// Parser states; each comment shows the state's items.
enum State : int {
  kStart,          // statement ::= . chain [SEMICOLON] | . ; chain ::= . chain DOT call | . call
  kAfterIdent,     // call ::= IDENT . LPAREN arguments RPAREN
  kTopChain,       // statement ::= chain . [SEMICOLON] ; chain ::= chain . DOT call
  kCallAsChain,    // chain ::= call .
  kOpenCall,       // call ::= IDENT LPAREN . arguments RPAREN
  kAfterSemicolon, // statement ::= chain SEMICOLON .
  kAfterDot,       // chain ::= chain DOT . call
  kArgumentList,   // call ::= IDENT LPAREN arguments . RPAREN ; arguments ::= arguments . COMMA argument
  kFirstArgument,  // arguments ::= argument .
  kChainArgument,  // argument ::= chain . ; chain ::= chain . DOT call
  kChainedCall,    // chain ::= chain DOT call .
  kClosedCall,     // call ::= IDENT LPAREN arguments RPAREN .
  kAfterComma,     // arguments ::= arguments COMMA . argument
  kNextArgument,   // arguments ::= arguments COMMA argument .
  kInteger,        // argument ::= INTEGER .
  kFloat,          // argument ::= FLOAT .
  kString,         // argument ::= STRING .
  kHex,            // argument ::= HEX .
  kColour,         // argument ::= COLOUR .
};

// Rules: left-hand side and length of the right-hand side.
struct Rule {
  int lhs;
  int length;
};
constexpr Rule kRules[] = {
    {kStatement, 1},  // 0  statement ::= chain
    {kStatement, 2},  // 1  statement ::= chain SEMICOLON
    {kStatement, 0},  // 2  statement ::=
    {kChain, 3},      // 3  chain ::= chain DOT call
    {kChain, 1},      // 4  chain ::= call
    {kCall, 4},       // 5  call ::= IDENT LPAREN arguments RPAREN
    {kArguments, 3},  // 6  arguments ::= arguments COMMA argument
    {kArguments, 1},  // 7  arguments ::= argument
    {kArgument, 1},   // 8  argument ::= INTEGER
    {kArgument, 1},   // 9  argument ::= FLOAT
    {kArgument, 1},   // 10 argument ::= STRING
    {kArgument, 1},   // 11 argument ::= HEX
    {kArgument, 1},   // 12 argument ::= COLOUR
    {kArgument, 1},   // 13 argument ::= chain
    {kArgument, 0},   // 14 argument ::=
};

enum ActionType { kShift, kReduce, kError };
struct Action {
  ActionType type;
  int value;  // the state to shift to, or the rule to reduce by
};

constexpr Action Shift(int state) { return {kShift, state}; }
constexpr Action Reduce(int rule) { return {kReduce, rule}; }
constexpr Action Error() { return {kError, 0}; }

// Where an argument may start: literals and identifiers shift, anything
// else is the empty argument.
Action ArgumentStart(int token) {
  switch (token) {
    case Token::Integer:
      return Shift(kInteger);
    case Token::Float:
      return Shift(kFloat);
    case Token::String:
      return Shift(kString);
    case Token::Hex:
      return Shift(kHex);
    case Token::Colour:
      return Shift(kColour);
    case Token::Ident:
      return Shift(kAfterIdent);
    default:
      return Reduce(14);
  }
}

Action ActionFor(int state, int token) {
  switch (state) {
    case kStart:
      return token == Token::Ident ? Shift(kAfterIdent) : Reduce(2);
    case kAfterIdent:
      return token == Token::LParen ? Shift(kOpenCall) : Error();
    case kTopChain:
      if (token == Token::Semicolon) return Shift(kAfterSemicolon);
      if (token == Token::Dot) return Shift(kAfterDot);
      return Reduce(0);
    case kCallAsChain:
      return Reduce(4);
    case kOpenCall:
    case kAfterComma:
      return ArgumentStart(token);
    case kAfterSemicolon:
      return Reduce(1);
    case kAfterDot:
      return token == Token::Ident ? Shift(kAfterIdent) : Error();
    case kArgumentList:
      if (token == Token::RParen) return Shift(kClosedCall);
      if (token == Token::Comma) return Shift(kAfterComma);
      return Error();
    case kFirstArgument:
      return Reduce(7);
    case kChainArgument:
      return token == Token::Dot ? Shift(kAfterDot) : Reduce(13);
    case kChainedCall:
      return Reduce(3);
    case kClosedCall:
      return Reduce(5);
    case kNextArgument:
      return Reduce(6);
    case kInteger:
      return Reduce(8);
    case kFloat:
      return Reduce(9);
    case kString:
      return Reduce(10);
    case kHex:
      return Reduce(11);
    case kColour:
      return Reduce(12);
  }
  return Error();
}

constexpr int kAccept = -2;

// The state reached from state over a nonterminal; kAccept when the
// statement is complete.
int GotoFor(int state, int symbol) {
  switch (state) {
    case kStart:
      if (symbol == kStatement) return kAccept;
      if (symbol == kChain) return kTopChain;
      if (symbol == kCall) return kCallAsChain;
      break;
    case kOpenCall:
    case kAfterComma:
      if (symbol == kArguments && state == kOpenCall) return kArgumentList;
      if (symbol == kArgument) return state == kOpenCall ? kFirstArgument : kNextArgument;
      if (symbol == kChain) return kChainArgument;
      if (symbol == kCall) return kCallAsChain;
      break;
    case kAfterDot:
      if (symbol == kCall) return kChainedCall;
      break;
  }
  return -1;
}

// One stack entry. Push writes every field and nothing reads an entry above
// the top, so the stack is left uninitialized when a parser is made: a
// compile does not clear its 12 KiB.
struct Entry {
  int state;
  int symbol;
  ScriptToken* token;
  // The value of a nonterminal: the first node, and for lists (chains and
  // argument lists) the last one, where the next item is linked.
  NodeBase* node;
  NodeBase* tail;
  // For an argument list: the arguments written. Only the first
  // ArgumentsImp::kMaxArguments are kept (a call written with more never
  // binds), so a text of many empty arguments costs no memory per argument.
  int count;
};

// Deepest stack the grammar can build with kMaxOpenCalls open calls: each
// open call holds at most "arguments COMMA chain DOT IDENT LPAREN" above
// the level below it.
constexpr int kStackCapacity = 1 + 6 * (kMaxOpenCalls + 1) + 8;

}  // namespace

struct ScriptParser {
  Entry stack[kStackCapacity];
  int top = -1;
  int openCalls = 0;
};

namespace {

void ClearEntry(Entry& entry) {
  FreeToken(entry.token);
  delete entry.node;
  entry = Entry{};
}

void EmptyStack(ScriptParser* parser) {
  for (; parser->top >= 0; --parser->top) ClearEntry(parser->stack[parser->top]);
  parser->openCalls = 0;
}

bool Push(ScriptParser* parser, int state, int symbol, ScriptToken* token, NodeBase* node, NodeBase* tail,
          int count = 0) {
  if (parser->top + 1 >= kStackCapacity) return false;
  Entry& entry = parser->stack[++parser->top];
  entry.state = state;
  entry.symbol = symbol;
  entry.token = token;
  entry.node = node;
  entry.tail = tail;
  entry.count = count;
  return true;
}

String* MakeName(Core* core, const char* text) {
  Element* made = core ? core->Create(Kind::String, 0) : nullptr;
  if (!made) return nullptr;
  made->AddRef();
  auto* name = static_cast<String*>(made);
  name->Set(text ? text : "");
  return name;
}

const char* TextOf(const Entry& entry) { return entry.token && entry.token->text ? entry.token->text : ""; }

// Reduces by rule: builds the rule's node from the entries on top of the
// stack, replaces them by the left-hand side and moves to the goto state.
// The new node is made before the stack changes, so a failed allocation
// leaves everything owned by the stack. Returns true when the statement is
// complete (its root is then in state->root).
bool ReduceBy(ScriptParser* parser, int rule, ParseState* state) {
  const Rule& r = kRules[rule];
  int base = parser->top - r.length + 1;
  Entry* rhs = parser->stack + base;
  NodeBase* node = nullptr;
  NodeBase* tail = nullptr;
  int count = 0;
  switch (rule) {
    case 0:
    case 1:
      node = new ScriptNode(static_cast<CallNode*>(rhs[0].node));
      break;
    case 2:
      node = new ScriptNode(nullptr);
      break;
    case 3:
      rhs[0].tail->next = rhs[2].node;
      node = rhs[0].node;
      tail = rhs[2].node;
      break;
    case 4:
      node = tail = rhs[0].node;
      break;
    case 7:
      node = tail = rhs[0].node;
      count = 1;
      break;
    case 5: {
      std::unique_ptr<String, void (*)(String*)> name(MakeName(state->core, TextOf(rhs[0])),
                                                      [](String* s) { ReleaseAndClear(s); });
      node = tail = new CallNode(name.get(), static_cast<ParamNode*>(rhs[2].node), rhs[2].count);
      name.release();
      --parser->openCalls;
      break;
    }
    case 6:
      node = rhs[0].node;
      count = rhs[0].count + 1;
      if (rhs[0].count < ArgumentsImp::kMaxArguments) {
        rhs[0].tail->next = rhs[2].node;
        tail = rhs[2].node;
      } else {
        // Counted, not kept.
        delete rhs[2].node;
        tail = rhs[0].tail;
      }
      rhs[2].node = nullptr;
      break;
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
      node = tail = new ParamNode(state->core, TextOf(rhs[0]), static_cast<LiteralKind>(rule - 8));
      break;
    case 13:
      node = tail = new CallParamNode(state->core, static_cast<CallNode*>(rhs[0].node));
      break;
    case 14:
      node = tail = new ParamNode(state->core);
      break;
  }
  // The node now owns what it took from the entries; free the rest.
  for (int i = 0; i < r.length; ++i) {
    FreeToken(rhs[i].token);
    rhs[i] = Entry{};
  }
  parser->top = base - 1;

  int next = GotoFor(parser->stack[parser->top].state, r.lhs);
  if (next == kAccept) {
    state->root = static_cast<ScriptNode*>(node);
    EmptyStack(parser);
    return true;
  }
  // A goto replaces at least as many entries as it adds except for the
  // empty rules, whose room the depth limit guarantees.
  if (next < 0 || !Push(parser, next, r.lhs, nullptr, node, tail, count)) {
    delete node;
    EmptyStack(parser);
    state->error = true;
  }
  return false;
}

}  // namespace

ScriptToken* MakeToken(int code, const char* text) {
  auto* token = new (std::nothrow) ScriptToken{code, nullptr};
  if (!token) return nullptr;
  if (code >= Token::Colour && code <= Token::String) {
    token->text = strdup(text ? text : "");
    if (!token->text) {
      delete token;
      return nullptr;
    }
  }
  return token;
}

void FreeToken(ScriptToken* token) {
  if (!token) return;
  std::free(token->text);
  delete token;
}

ScriptParser* ParseAlloc() { return new (std::nothrow) ScriptParser; }

void ParseFree(ScriptParser* parser) {
  if (!parser) return;
  EmptyStack(parser);
  delete parser;
}

void Parse(ScriptParser* parser, int tokenCode, ScriptToken* token, ParseState* state) {
  if (parser->top < 0) Push(parser, kStart, 0, nullptr, nullptr, nullptr);
  for (;;) {
    Action action = ActionFor(parser->stack[parser->top].state, tokenCode);
    if (action.type == kShift) {
      bool tooDeep = tokenCode == Token::LParen && parser->openCalls >= kMaxOpenCalls;
      if (!tooDeep && Push(parser, action.value, tokenCode, token, nullptr, nullptr)) {
        if (tokenCode == Token::LParen) ++parser->openCalls;
        return;
      }
    } else if (action.type == kReduce) {
      if (ReduceBy(parser, action.value, state)) {
        // The statement is complete; the token that completed it is dropped.
        FreeToken(token);
        return;
      }
      if (!state->error) continue;
    }
    // Syntax error, or no room for the token: give up on the statement.
    FreeToken(token);
    EmptyStack(parser);
    state->error = true;
    return;
  }
}

int ParseScript(const char* text, ScriptNode** root, ScriptError* sink, Core* core) {
  if (root) *root = nullptr;
  if (!core) core = CurrentCore();
  ParseState state;
  state.core = core;
  std::unique_ptr<ScriptParser, void (*)(ScriptParser*)> parser(ParseAlloc(), &ParseFree);
  int result = 0;
  try {
    if (!parser) throw std::bad_alloc();
    ScriptScanner scanner(text);
    for (;;) {
      int code = scanner.NextToken();
      if (code == Token::Invalid) {
        ReportScriptError(sink, "Invalid token: (%s) at (%d)", scanner.TokenText().c_str(), scanner.ReadPosition());
        result = 1;
        break;
      }
      if (code != Token::End) {
        ScriptToken* token = MakeToken(code, scanner.TokenText().c_str());
        if (!token) throw std::bad_alloc();
        Parse(parser.get(), code, token, &state);
        if (state.error) {
          ReportScriptError(sink, "Syntax error: (%s) at (%d)", scanner.TokenText().c_str(), scanner.ReadPosition());
          result = 2;
          break;
        }
        if (state.root) break;
        continue;
      }
      if (!state.root) {
        Parse(parser.get(), Token::End, nullptr, &state);
        if (state.error) {
          ReportScriptError(sink, "Syntax error: (%s) at (%d)", "", scanner.ReadPosition());
          result = 2;
        }
      }
      break;
    }
  } catch (const std::bad_alloc&) {
    // The scanner's message for running out of memory; the compile fails.
    ReportScriptError(sink, "out of dynamic memory in yy_create_buffer()");
    result = 1;
  }
  parser.reset();
  if (result != 0 || !root) {
    delete state.root;
    return result;
  }
  *root = state.root;
  return 0;
}

}  // namespace MRV2
