package vorn.daemon;

import com.google.gson.Gson;
import com.google.gson.GsonBuilder;
import com.google.gson.JsonArray;
import com.google.gson.JsonElement;
import com.google.gson.JsonObject;
import com.google.gson.JsonParser;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;

/**
 * The channel's JSON with gson: compact lines in member order, nothing escaped that JSON does
 * not require (gson's HTML escaping would turn "<" into \u003c), and the lenient readings of
 * plain values.
 */
final class Json {
  private static final Gson GSON = new GsonBuilder().disableHtmlEscaping().serializeNulls().create();

  private Json() {}

  static String write(JsonElement value) {
    return GSON.toJson(value);
  }

  static JsonElement parse(String line) {
    return JsonParser.parseString(line);
  }

  static JsonObject object(JsonElement value, String what) {
    if (value == null || !value.isJsonObject()) {
      throw new IllegalArgumentException("expected an object for " + what + ", got " + value);
    }
    return value.getAsJsonObject();
  }

  /** A text member; numbers and booleans as their text, null or missing as null. */
  static String text(JsonObject o, String key) {
    JsonElement v = o.get(key);
    if (v == null || v.isJsonNull()) return null;
    if (!v.isJsonPrimitive()) throw new IllegalArgumentException("expected text for " + key);
    return v.getAsString();
  }

  /** An integer member; a numeric text is read, a fraction cut, null or missing is absent. */
  static Long integer(JsonObject o, String key) {
    JsonElement v = o.get(key);
    if (v == null || v.isJsonNull()) return null;
    if (!v.isJsonPrimitive()) throw new IllegalArgumentException("expected a number for " + key);
    return (long) Double.parseDouble(v.getAsString());
  }

  static boolean bool(JsonObject o, String key) {
    JsonElement v = o.get(key);
    if (v == null || v.isJsonNull()) return false;
    return Boolean.parseBoolean(v.getAsString());
  }

  static List<String> texts(JsonObject o, String key) {
    List<String> out = new ArrayList<>();
    JsonElement v = o.get(key);
    if (v == null || v.isJsonNull()) return out;
    for (JsonElement e : v.getAsJsonArray()) out.add(e.isJsonNull() ? null : e.getAsString());
    return out;
  }

  /** A map from an object, or from an array of [key, value] pairs. */
  static Map<String, String> map(JsonObject o, String key) {
    Map<String, String> out = new LinkedHashMap<>();
    JsonElement v = o.get(key);
    if (v == null || v.isJsonNull()) return out;
    if (v.isJsonObject()) {
      for (Map.Entry<String, JsonElement> e : v.getAsJsonObject().entrySet()) {
        out.put(e.getKey(), e.getValue().isJsonNull() ? null : e.getValue().getAsString());
      }
    } else {
      for (JsonElement pair : v.getAsJsonArray()) {
        JsonArray p = pair.getAsJsonArray();
        out.put(p.get(0).getAsString(), p.get(1).isJsonNull() ? null : p.get(1).getAsString());
      }
    }
    return out;
  }

  /** {"$type":tag} followed by the members of fields. */
  static JsonObject tagged(String tag, JsonObject fields) {
    JsonObject o = new JsonObject();
    o.addProperty("$type", tag);
    if (fields != null) {
      for (Map.Entry<String, JsonElement> e : fields.entrySet()) o.add(e.getKey(), e.getValue());
    }
    return o;
  }
}
