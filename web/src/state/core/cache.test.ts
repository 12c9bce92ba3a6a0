import { IDBFactory } from "fake-indexeddb";
import { Blob } from "node:buffer";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { resetPage } from "../../test_support";
import { cacheStore, openOfflineStore } from "./cache";
import { state } from "./ui_state";

beforeEach(() => {
  resetPage();
  vi.stubGlobal("indexedDB", new IDBFactory());
});

function rawKeys(): Promise<IDBValidKey[]> {
  return new Promise((done, fail) => {
    const open = indexedDB.open("vellomar");
    open.onerror = () => fail(open.error);
    open.onsuccess = () => {
      const db = open.result;
      expect([db.version, [...db.objectStoreNames]]).toEqual([1, ["audio"]]);
      const keys = db.transaction("audio", "readonly").objectStore("audio").getAllKeys();
      keys.onsuccess = () => {
        db.close();
        done(keys.result);
      };
    };
  });
}

describe("cacheStore", () => {
  it("reads, writes and deletes under the account's key, one account apart from another", async () => {
    openOfflineStore();
    state.storageID = "account-a";
    const body = new Blob(["audio bytes"], { type: "audio/flac" });
    expect(await cacheStore("vl:1")).toBeUndefined();
    await cacheStore("vl:1", body);
    await cacheStore("cover:vl:1", new Blob(["png"]));
    state.storageID = "Гость";
    expect(await cacheStore("vl:1")).toBeUndefined();
    await cacheStore("vl:1", new Blob(["guest"]));
    expect((await rawKeys()).sort()).toEqual(["account-a:cover:vl:1", "account-a:vl:1", "Гость:vl:1"]);

    state.storageID = "account-a";
    // Node's own binary objects survive the store's structured copy.
    const stored = (await cacheStore("vl:1")) as Blob;
    expect([stored.type, await stored.text()]).toEqual(["audio/flac", "audio bytes"]);
    await cacheStore("vl:1", null);
    expect(await cacheStore("vl:1")).toBeUndefined();
    expect((await rawKeys()).sort()).toEqual(["account-a:cover:vl:1", "Гость:vl:1"]);
  });

  it("rejects with the database's error", async () => {
    state.storageID = "account-a";
    await expect(cacheStore("vl:1", () => 0)).rejects.toHaveProperty("name", "DataCloneError");
  });
});
