// Dialogs and settings sections are known by their Russian titles: the title is
// the key in `modal` and `section`, and the text shown in Russian mode.

export const Dialogs = {
  username: "Выберите юзернейм",
  recovery: "Код восстановления",
  terms: "Условия использования",
  privacy: "Конфиденциальность",
  addToPlaylist: "В плейлист",
  newPlaylist: "Новый плейлист",
  deletePlaylist: "Удалить плейлист",
  taste: "Мой вкус",
  signOut: "Выйти",
  password: "Пароль",
  mail: "Почта",
  addFriend: "Добавить друга",
  createRoom: "Создать комнату",
  publishPalette: "Опубликовать палитру",
  background: "Ссылка на фон",
} as const;

export type DialogName = (typeof Dialogs)[keyof typeof Dialogs];

// In the order the settings page lists them.
export const Sections = {
  general: "Общее",
  appearance: "Вид",
  player: "Плеер",
  mini: "Мини плеер",
  overlay: "Оверлей",
  custom: "Кастом",
  workshop: "Мастерская",
  integrations: "Интеграции",
  storage: "Хранилище",
  proxy: "Прокси",
  privacy: "Приватность",
  security: "Безопасность",
} as const;

export type SectionName = (typeof Sections)[keyof typeof Sections];

export const sectionOrder: readonly SectionName[] = Object.values(Sections);
