// Calls on automation objects by member name: the system's disc kit drives
// Windows' burning service through its scripting face, so that the
// library needs neither the service's headers nor an import of it. The COM
// functions beyond the library's imports (and its floor's allow-list) are
// bound at run time: a Windows without them, or without the service,
// simply has no such objects.
#pragma once

#include <windows.h>

#include <objidl.h>
#include <oaidl.h>

#include <stdint.h>

#include "fidstring.h"

struct AutomationFunctions {
  HRESULT(WINAPI* co_initialize_ex)(void* reserved, DWORD model);
  HRESULT(WINAPI* clsid_from_prog_id)(LPCOLESTR prog_id, CLSID* clsid);
  BSTR(WINAPI* sys_alloc_string)(const OLECHAR* text);
  void(WINAPI* sys_free_string)(BSTR text);
  HRESULT(WINAPI* variant_clear)(VARIANTARG* value);
  HRESULT(WINAPI* create_stream_on_file)(LPCWSTR path, DWORD mode, IStream** stream);
};

// The bound functions, or null when one of them is missing.
const AutomationFunctions* automation_functions();

// A VARIANT that owns its value.
class Variant {
 public:
  Variant() { value_.vt = VT_EMPTY; }
  ~Variant() { Clear(); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;

  static void Long(Variant& out, int32_t number);
  static void Bool(Variant& out, bool flag);
  static void Text(Variant& out, const FidString& text);
  static void Object(Variant& out, IUnknown* object, VARTYPE type);

  void Clear();
  VARIANT* get() { return &value_; }
  const VARIANT& value() const { return value_; }
  // The value as a number, a flag or a text; the fallback when it is none.
  int64_t AsNumber(int64_t fallback) const;
  bool AsFlag() const;
  FidString AsText() const;
  // The elements of a one-dimensional array of variants (none when the
  // value is not one).
  int ArrayCount() const;
  const VARIANT* ArrayElement(int index) const;

 private:
  VARIANT value_;
};

// An automation object, held with one reference.
class AutoObject {
 public:
  AutoObject() = default;
  ~AutoObject() { Reset(nullptr); }
  AutoObject(const AutoObject&) = delete;
  AutoObject& operator=(const AutoObject&) = delete;

  // A new object of the program id; false when there is none.
  bool Create(const wchar_t* prog_id);
  // Takes a reference of its own to the object.
  void Reset(IDispatch* object);
  bool IsSet() const { return object_ != nullptr; }
  IDispatch* get() const { return object_; }

  // Property reads and method calls, the arguments in their written order.
  bool Get(const wchar_t* name, Variant& out, VARIANT* args = nullptr, unsigned count = 0);
  int64_t GetNumber(const wchar_t* name, int64_t fallback);
  bool GetFlag(const wchar_t* name);
  bool GetObject(const wchar_t* name, AutoObject& out, VARIANT* args = nullptr,
                 unsigned count = 0);
  bool Call(const wchar_t* name, VARIANT* args = nullptr, unsigned count = 0,
            Variant* result = nullptr);
  bool CallFlag(const wchar_t* name, VARIANT* args, unsigned count);
  bool Put(const wchar_t* name, VARIANT* value);
  bool PutRef(const wchar_t* name, IDispatch* object);
  // The failure of the last call (S_OK after a success).
  HRESULT last_result() const { return last_result_; }

 private:
  HRESULT Invoke(const wchar_t* name, WORD kind, VARIANT* args, unsigned count, VARIANT* result);

  IDispatch* object_ = nullptr;
  HRESULT last_result_ = S_OK;
};
