// Automation calls by member name (see automation.h).
#include "disc/automation.h"

#include "cryptoapi.h"

#include <string.h>

namespace {

// Binds the COM entry points at run time and makes late-bound calls on IDispatch objects by member
// name. The addresses go once into the shared table bound, which automation_functions hands out
// only when complete. AutoObject::Create resolves a program id through that table; its reads, puts
// and calls then pass through Invoke, which looks up the member's id, turns the arguments round
// and records last_result_. Results land in a Variant, which clears its old value first and
// releases what it holds at its end.
template <typename Function>
bool bind(HMODULE module, const char* name, Function& out) {
  out = module != nullptr
            ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)))
            : nullptr;
  return out != nullptr;
}

AutomationFunctions bound;

bool bind_all() {
  HMODULE ole32 = load_system_library("ole32.dll");
  HMODULE oleaut32 = load_system_library("oleaut32.dll");
  HMODULE shlwapi = load_system_library("shlwapi.dll");
  // The chain stops at the first missing function and leaves the later slots null, so a false
  // result means the table must not be used. The modules are not freed on success, which keeps the
  // bound addresses valid.
  return bind(ole32, "CoInitializeEx", bound.co_initialize_ex) &&
         bind(ole32, "CLSIDFromProgID", bound.clsid_from_prog_id) &&
         bind(oleaut32, "SysAllocString", bound.sys_alloc_string) &&
         bind(oleaut32, "SysFreeString", bound.sys_free_string) &&
         bind(oleaut32, "VariantClear", bound.variant_clear) &&
         bind(shlwapi, "SHCreateStreamOnFileW", bound.create_stream_on_file);
}

}  // namespace

const AutomationFunctions* automation_functions() {
  // Threads that race here bind the same addresses.
  static const bool available = bind_all();
  return available ? &bound : nullptr;
}

// Variant

void Variant::Clear() {
  // A value other than empty exists only where the functions were bound.
  if (value_.vt != VT_EMPTY) automation_functions()->variant_clear(&value_);
  value_.vt = VT_EMPTY;
}

void Variant::Long(Variant& out, int32_t number) {
  out.Clear();
  out.value_.vt = VT_I4;
  out.value_.lVal = number;
}

void Variant::Bool(Variant& out, bool flag) {
  out.Clear();
  out.value_.vt = VT_BOOL;
  out.value_.boolVal = flag ? VARIANT_TRUE : VARIANT_FALSE;
}

void Variant::Text(Variant& out, const FidString& text) {
  out.Clear();
  out.value_.vt = VT_BSTR;
  out.value_.bstrVal =
      automation_functions()->sys_alloc_string(text.IsValid() ? text.GetData() : L"");
}

// Takes a reference of its own, which Clear gives back through VariantClear; the caller keeps its
// own. The pointer members share one union, so punkVal serves VT_DISPATCH as well.
void Variant::Object(Variant& out, IUnknown* object, VARTYPE type) {
  out.Clear();
  out.value_.vt = type;
  out.value_.punkVal = object;
  if (object != nullptr) object->AddRef();
}

// Types outside the list, such as texts, floating-point numbers and VT_UI8, give the fallback.
// VARIANT_TRUE is -1, so a flag is turned into 1 or 0 here.
int64_t Variant::AsNumber(int64_t fallback) const {
  switch (value_.vt) {
    case VT_I2: return value_.iVal;
    case VT_UI2: return value_.uiVal;
    case VT_I4: return value_.lVal;
    case VT_UI4: return value_.ulVal;
    case VT_INT: return value_.intVal;
    case VT_UINT: return value_.uintVal;
    case VT_I8: return value_.llVal;
    case VT_BOOL: return value_.boolVal != VARIANT_FALSE ? 1 : 0;
    default: return fallback;
  }
}

bool Variant::AsFlag() const { return AsNumber(0) != 0; }

FidString Variant::AsText() const {
  if (value_.vt != VT_BSTR || value_.bstrVal == nullptr) return FidString(L"");
  return FidString(value_.bstrVal);
}

int Variant::ArrayCount() const {
  if (value_.vt != (VT_ARRAY | VT_VARIANT) || value_.parray == nullptr ||
      value_.parray->cDims != 1)
    return 0;
  return int(value_.parray->rgsabound[0].cElements);
}

// The index counts from zero in storage, whatever the array's lower bound, and is not checked:
// keep it below ArrayCount. The element still belongs to the array, so the pointer ends with this
// Variant's value.
const VARIANT* Variant::ArrayElement(int index) const {
  return static_cast<const VARIANT*>(value_.parray->pvData) + index;
}

// AutoObject

bool AutoObject::Create(const wchar_t* prog_id) {
  Reset(nullptr);
  const AutomationFunctions* com = automation_functions();
  CLSID clsid;
  if (com == nullptr || FAILED(last_result_ = com->clsid_from_prog_id(prog_id, &clsid)))
    return false;
  // The new object arrives with its reference already counted, so it goes straight into object_;
  // Reset would add a second one.
  last_result_ = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                                  IID_IDispatch, reinterpret_cast<void**>(&object_));
  if (FAILED(last_result_)) object_ = nullptr;
  return object_ != nullptr;
}

void AutoObject::Reset(IDispatch* object) {
  // The new reference is taken before the old one is dropped, so that resetting to the object
  // already held cannot destroy it.
  if (object != nullptr) object->AddRef();
  if (object_ != nullptr) object_->Release();
  object_ = object;
}

HRESULT AutoObject::Invoke(const wchar_t* name, WORD kind, VARIANT* args, unsigned count,
                           VARIANT* result) {
  if (object_ == nullptr) return last_result_ = E_POINTER;
  DISPID id;
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  last_result_ = object_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(last_result_)) return last_result_;
  // Automation takes the arguments last first.
  VARIANT reversed[4];
  if (count > sizeof reversed / sizeof reversed[0]) return last_result_ = E_INVALIDARG;
  // Three arguments a, b, c become c, b, a. These are plain copies of the VARIANTs: texts and
  // objects in them stay the caller's and are not cleared here.
  for (unsigned i = 0; i < count; i++) reversed[i] = args[count - 1 - i];
  // Automation expects the new value of a property put as a named argument with this id; without
  // it a put is normally refused.
  DISPID put_id = DISPID_PROPERTYPUT;
  DISPPARAMS parameters = {reversed, nullptr, count, 0};
  if (kind == DISPATCH_PROPERTYPUT || kind == DISPATCH_PROPERTYPUTREF) {
    parameters.rgdispidNamedArgs = &put_id;
    parameters.cNamedArgs = 1;
  }
  last_result_ = object_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, kind, &parameters, result,
                                 nullptr, nullptr);
  return last_result_;
}

bool AutoObject::Get(const wchar_t* name, Variant& out, VARIANT* args, unsigned count) {
  out.Clear();
  return SUCCEEDED(Invoke(name, DISPATCH_PROPERTYGET | DISPATCH_METHOD, args, count, out.get()));
}

int64_t AutoObject::GetNumber(const wchar_t* name, int64_t fallback) {
  Variant value;
  return Get(name, value) ? value.AsNumber(fallback) : fallback;
}

bool AutoObject::GetFlag(const wchar_t* name) {
  Variant value;
  return Get(name, value) && value.AsFlag();
}

bool AutoObject::GetObject(const wchar_t* name, AutoObject& out, VARIANT* args,
                           unsigned count) {
  Variant value;
  out.Reset(nullptr);
  if (!Get(name, value, args, count) || value.value().vt != VT_DISPATCH) return false;
  // Reset adds a reference for out, and value drops its own on return, so the object ends up with
  // one reference held by out.
  out.Reset(value.value().pdispVal);
  return out.IsSet();
}

bool AutoObject::Call(const wchar_t* name, VARIANT* args, unsigned count, Variant* result) {
  Variant ignored;
  Variant* out = result != nullptr ? result : &ignored;
  out->Clear();
  return SUCCEEDED(Invoke(name, DISPATCH_METHOD, args, count, out->get()));
}

// False means either a failed call or a false answer; last_result tells them apart.
bool AutoObject::CallFlag(const wchar_t* name, VARIANT* args, unsigned count) {
  Variant result;
  return Call(name, args, count, &result) && result.AsFlag();
}

bool AutoObject::Put(const wchar_t* name, VARIANT* value) {
  return SUCCEEDED(Invoke(name, DISPATCH_PROPERTYPUT, value, 1, nullptr));
}

bool AutoObject::PutRef(const wchar_t* name, IDispatch* object) {
  Variant value;
  Variant::Object(value, object, VT_DISPATCH);
  return SUCCEEDED(Invoke(name, DISPATCH_PROPERTYPUTREF, value.get(), 1, nullptr));
}
