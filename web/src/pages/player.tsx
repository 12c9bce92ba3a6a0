import { PlayerView } from "../components/player_view";

export function PlayerPage() {
  return <PlayerView full />;
}
