import { pref } from "./prefs";

export function english(): boolean {
  return pref("lang") === 0;
}

export function tr(russian: string, englishText: string): string {
  return english() ? englishText : russian;
}

const sectionNames: Record<string, string> = {
  "Общее": "General",
  "Вид": "Appearance",
  "Плеер": "Player",
  "Мини плеер": "Mini Player",
  "Оверлей": "Overlay",
  "Кастом": "Custom",
  "Мастерская": "Workshop",
  "Интеграции": "Integrations",
  "Хранилище": "Storage",
  "Прокси": "Proxy",
  "Приватность": "Privacy",
  "Безопасность": "Security",
};

const sourceNames: Record<string, string> = {
  "Яндекс Музыка": "Yandex Music",
  "VK Музыка": "VK Music",
  "На устройстве": "On device",
  "Все источники": "All sources",
};

const dialogNames: Record<string, string> = {
  "Выберите юзернейм": "Choose your username",
  "Код восстановления": "Recovery code",
  "Условия использования": "Terms of Use",
  "Конфиденциальность": "Privacy Policy",
  "В плейлист": "Add to playlist",
  "Новый плейлист": "New playlist",
  "Удалить плейлист": "Delete playlist",
  "Мой вкус": "My taste",
  "Выйти": "Sign out",
  "Пароль": "Password",
  "Почта": "Email",
  "Добавить друга": "Add friend",
  "Создать комнату": "Create room",
  "Опубликовать палитру": "Publish palette",
  "Ссылка на фон": "Background URL",
};

export const settingsSections = Object.keys(sectionNames);

function lookup(table: Record<string, string>, name: string): string {
  return english() ? (table[name] ?? name) : name;
}

export const sectionTitle = (name: string) => lookup(sectionNames, name);
export const sourceTitle = (name: string) => lookup(sourceNames, name);
export const dialogTitle = (name: string) => lookup(dialogNames, name);
